# Third-party libraries of the engine areas.
