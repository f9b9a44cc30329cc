#pragma once
// First-in-first-out list of outgoing frames; element 0 is the request in flight.
// Not synchronised itself: CCommand guards it with its lock.

#include <deque>
#include <memory>

#include "protocol/senddata.h"

class CSendDataQueue {
public:
    void Add(std::unique_ptr<CSendData> pData) { m_Items.push_back(std::move(pData)); }
    int GetCount() const { return static_cast<int>(m_Items.size()); }
    CSendData* GetHead() const { return m_Items.empty() ? nullptr : m_Items.front().get(); }
    CSendData* GetAt(int i) const {
        return (i >= 0 && i < GetCount()) ? m_Items[static_cast<size_t>(i)].get() : nullptr;
    }
    // Deletes the head; returns false when the queue was empty.
    bool RemoveHead();
    void RemoveAll() { m_Items.clear(); }

private:
    std::deque<std::unique_ptr<CSendData>> m_Items;
};
