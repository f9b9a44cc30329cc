#include "protocol/senddataqueue.h"

bool CSendDataQueue::RemoveHead() {
    if (m_Items.empty())
        return false;
    m_Items.pop_front();
    return true;
}
