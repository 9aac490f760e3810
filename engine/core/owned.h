// Owners of the engine objects whose destructors may raise a guard error: the
// image containers and everything that holds one. std::unique_ptr and the
// standard containers cannot hold these, since their destructors are
// noexcept and a guard error would end the process. Releasing an owner
// releases every object it holds, in slot order, and raises the first guard
// error once the last is gone, unless another error is already on its way
// (then the objects are released quietly and that error goes on).
#pragma once

#include "core/engine.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace qx {

// One object.
template <class T>
class Owned {
public:
    Owned() = default;
    // Takes over p, which came from new.
    explicit Owned(T* p) : p_(p) {}
    Owned(Owned&& other) noexcept : p_(other.release()) {}
    Owned& operator=(Owned&& other)
    {
        reset(other.release());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() noexcept(false) { reset(); }

    // Releases the object held, then makes one from args. A guard error of
    // the old object leaves the owner empty, with nothing made.
    template <class... A>
    T& emplace(A&&... args)
    {
        reset();
        p_ = new T(std::forward<A>(args)...);
        return *p_;
    }
    // Holds p instead; the old object goes after the pointer is replaced, so
    // its guard error leaves p held.
    void reset(T* p = nullptr)
    {
        T* old = p_;
        p_ = p;
        delete old;
    }
    // Gives the object up to the caller.
    T* release() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Owned& a, std::nullptr_t) { return !a.p_; }
    friend bool operator!=(const Owned& a, std::nullptr_t) { return a.p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// N slots, each empty or holding one object, released together.
template <class T, int N>
class OwnedArray {
public:
    OwnedArray() = default;
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    ~OwnedArray() noexcept(false) { clear(); }

    static constexpr int size() { return N; }
    T* operator[](int i) const { return p_[i]; }
    // The slots as the engine's calls on arrays of planes take them: they read
    // the slots and never replace one.
    T** data() { return p_; }
    T* const* data() const { return p_; }

    // Releases the object of slot i, then makes one from args.
    template <class... A>
    T& emplace(int i, A&&... args)
    {
        reset(i);
        p_[i] = new T(std::forward<A>(args)...);
        return *p_[i];
    }
    // Empties slot i.
    void reset(int i)
    {
        T* old = p_[i];
        p_[i] = nullptr;
        delete old;
    }
    // Empties every slot, whatever one of them raises.
    void clear()
    {
        ReleaseAll all;
        for (T*& p : p_)
            all.destroy(p);
        all.finish();
    }

private:
    T* p_[N] = {};
};

// As many slots as wanted, each empty or holding one object, released
// together: the form a standard container of Owned would take, were its
// destructor allowed to raise.
template <class T>
class OwnedVector {
public:
    OwnedVector() = default;
    // n empty slots.
    explicit OwnedVector(size_t n) : v_(n) {}
    OwnedVector(const OwnedVector&) = delete;
    OwnedVector& operator=(const OwnedVector&) = delete;
    ~OwnedVector() noexcept(false) { clear(); }

    size_t size() const { return v_.size(); }
    Owned<T>& operator[](size_t i) { return v_[i]; }
    const Owned<T>& operator[](size_t i) const { return v_[i]; }

    // Makes one object from args in a new last slot.
    template <class... A>
    T& emplace_back(A&&... args)
    {
        Owned<T> made;
        made.emplace(std::forward<A>(args)...);
        v_.push_back(std::move(made));
        return *v_.back();
    }
    // Empties every slot, whatever one of them raises, and drops the slots.
    void clear()
    {
        ReleaseAll all;
        for (Owned<T>& o : v_)
            all.step([&] { o.reset(); });
        v_.clear();
        all.finish();
    }

private:
    std::vector<Owned<T>> v_;
};

// The N levels of a pyramid built on the caller's image: level 0 is that
// image, borrowed; levels 1 .. N - 1 are owned.
template <class T, int N>
class LevelChain {
public:
    T* operator[](int i) const { return i == 0 ? base_ : owned_[i]; }
    void setBase(T* base) { base_ = base; }
    // Level i >= 1, made as OwnedArray::emplace makes it.
    template <class... A>
    T& emplace(int i, A&&... args)
    {
        return owned_.emplace(i, std::forward<A>(args)...);
    }
    void reset(int i) { owned_.reset(i); }
    // Forgets the base and releases the owned levels.
    void clear()
    {
        base_ = nullptr;
        owned_.clear();
    }

private:
    T* base_ = nullptr;
    OwnedArray<T, N> owned_; // slot 0 stays empty
};

} // namespace qx
