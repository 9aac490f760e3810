// Undo and redo over parameter records: the record in effect is the top of
// the undo stack.
#pragma once

#include "support/piParam.h"

#include <QStack>

class QxImageData;

class ParamHistory {
public:
    enum Status { CanUndo = 1, CanRedo = 2 };

    explicit ParamHistory(QxImageData* imageData);
    ~ParamHistory();

    // Empties the redo stack; records p unless the undo stack is full.
    void add(piParam p);
    // Each moves one record between the stacks and applies the record now in
    // effect (preview first, then the sliders). 1 when something was undone
    // or redone, else 0.
    int undo();
    int redo();

    void clearUndo();
    void clearRedo();
    void clearAll();

    int status() const;

    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    int capacity() const { return m_capacity; }

private:
    void applyTop();

    QStack<piParam> m_undo;
    QStack<piParam> m_redo;
    int m_capacity;
    QxImageData* m_imageData;
};
