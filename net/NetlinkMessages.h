#pragma once

// Reading rtnetlink messages in place, never past the bytes the kernel sent:
// every length a message or attribute claims is checked against what is left of
// the datagram before it is used.

#include <cstddef>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string_view>

// True when the message's header and its nlmsg_len bytes lie within the length
// left. This is NLMSG_OK, written out: the macro compares the unsigned nlmsg_len
// with the signed length, which clang reports under -Wextra (-Wsign-compare), and
// the build is kept free of warnings.
inline bool MessageFits(const nlmsghdr* message, int length) {
    return length >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<unsigned>(length);
}

// Calls visit(type, data, length) for each attribute of a message, the flag bits
// taken off the type.
template <class TVisit> void ForEachAttribute(const void* first, int length, TVisit visit) {
    auto* attr = static_cast<const rtattr*>(first);
    for (; RTA_OK(attr, length); attr = RTA_NEXT(attr, length))
        visit(attr->rta_type & NLA_TYPE_MASK, RTA_DATA(attr), RTA_PAYLOAD(attr));
}

// An attribute's text, up to its terminating zero or its end, whichever is first.
inline std::string_view AttributeText(const void* data, std::size_t length) {
    auto* text = static_cast<const char*>(data);
    return {text, strnlen(text, length)};
}
