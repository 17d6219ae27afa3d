// Order payloads as relay turns and replay records carry them. An order once
// decoded must encode to exactly the bytes it came from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "battle/orders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto order = std::make_unique<Order>();
    size_t used = 0;
    if (Order_Decode(order.get(), data, size, &used) != 0) return 0;
    if (used < ORDER_PAYLOAD_HEAD || used > size || used > ORDER_PAYLOAD_MAX) abort();
    static uint8_t again[ORDER_PAYLOAD_MAX];
    size_t length = 0;
    if (Order_Encode(order.get(), again, sizeof again, &length) != 0 || length != used ||
        memcmp(again, data, used) != 0) {
        fprintf(stderr, "orders: a decoded order did not encode to its own bytes\n");
        abort();
    }
    return 0;
}
