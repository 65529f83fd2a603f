#include "tests/support/test_addresses.h"

#ifndef TEST_NET_OCTET
#error "TEST_NET_OCTET: the build's own second octet of 127.0.0.0/8"
#endif

std::string testAddress(int block, int host) {
    return "127." + std::to_string(TEST_NET_OCTET) + "." + std::to_string(block) + "." +
           std::to_string(host);
}
