// Feeds arbitrary bytes to the channel's frame decoder in chunks whose sizes
// come from the input, and checks that every message it hands out keeps the
// rules of its type and encodes back to the very bytes it came from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin/host/ChannelProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = 1 + data[0] % 64;
    ++data;
    --size;
    channel::FrameDecoder decoder;
    std::string consumed;
    size_t fed = 0;
    size_t matched = 0;
    while (fed < size) {
        const size_t n = size - fed < chunk ? size - fed : chunk;
        decoder.Feed(data + fed, n);
        fed += n;
        channel::Message m;
        channel::FrameDecoder::Result r;
        while ((r = decoder.Next(m)) == channel::FrameDecoder::kGotMessage) {
            if (!channel::IsValidMessage(m)) std::abort();
            const std::string again = channel::EncodeMessage(m);
            if (matched + again.size() > size ||
                again.compare(0, again.size(), reinterpret_cast<const char*>(data) + matched, again.size()) !=
                    0)
                std::abort();
            matched += again.size();
        }
        if (r == channel::FrameDecoder::kBadFrame) break;
    }
    return 0;
}
