#pragma once
#include <cstddef>
#include <vector>

// A cursor over a sequence.
template <class T>
class IIterator {
public:
    virtual ~IIterator() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsEnd() const = 0;
    virtual T Current() const = 0;
};

// A cursor over a vector that it does not own. The vector may grow between steps.
template <class T>
class ListIterator : public IIterator<T> {
public:
    explicit ListIterator(const std::vector<T>& list) : m_List(list) {}
    void First() override { m_nCursor = 0; }
    void Next() override {
        if (m_nCursor < m_List.size()) ++m_nCursor;
    }
    bool IsEnd() const override { return m_nCursor >= m_List.size(); }
    // Only valid while !IsEnd().
    T Current() const override { return m_List[m_nCursor]; }

private:
    const std::vector<T>& m_List;
    size_t m_nCursor = 0;
};
