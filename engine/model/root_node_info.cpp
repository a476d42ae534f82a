/*
 * Names a root record and swaps its mark.
 */
#include "engine/model/root_node_info.h"

#include <cstring>

root_node_info::root_node_info(const char* name) {
    if (name == nullptr) return;
    // At most 259 bytes, leaving the zeroed last byte as terminator.
    const size_t length = strnlen(name, kNameBytes - 1);
    std::memcpy(m_szName, name, length);
}

uint32_t root_node_info::SetMark(uint32_t mark) {
    const uint32_t previous = m_nMark;
    m_nMark = mark;
    return previous;
}
