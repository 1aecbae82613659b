#pragma once

#include <ifaddrs.h>

#include <cstring>
#include <string>

/** Link finds its peers by multicast on every interface. Whatever of the tests joins a
    session first checks that this network namespace has no interface but loopback,
    so nothing it sends can leave the machine. Returns an empty string when that
    holds, else why not.
*/
inline std::string whyNotLoopbackOnly()
{
    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return "the network interfaces cannot be listed";

    std::string other;
    for (auto* a = list; a != nullptr; a = a->ifa_next)
        if (a->ifa_name != nullptr && std::strcmp (a->ifa_name, "lo") != 0)
            other = a->ifa_name;

    freeifaddrs (list);
    return other.empty() ? std::string() : "interface " + other + " is not loopback (run inside tests/link/run-in-netns.sh)";
}
