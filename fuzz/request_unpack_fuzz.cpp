// Arbitrary bytes as a received request, unpacked with a camera attached as
// the server does. An accepted request, with its size set to what it packs
// to, must unpack again to the same bytes. The camera block is left out of
// that comparison: the camera rebuilds its transform by matrix products,
// which do not keep infinities or the sign of a zero.
#include "lib/core/Camera.h"
#include "server/ParticleTransferClientMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orvi::Camera camera(true);
    vexo::ParticleTransferClientMessage message;
    message.camera = &camera;
    const uint64_t used = message.unpack(reinterpret_cast<const char*>(data), size);
    if (used == 0)
        return 0;
    if (used > size)
        __builtin_trap();

    message.messageSize = static_cast<int32_t>(message.byteSize());
    std::vector<char> first(message.byteSize());
    if (message.pack(first.data()) != first.size())
        __builtin_trap();

    orvi::Camera cameraAgain(true);
    vexo::ParticleTransferClientMessage again;
    again.camera = &cameraAgain;
    if (again.unpack(first.data(), first.size()) != first.size())
        __builtin_trap();
    std::vector<char> second(again.byteSize());
    if (again.pack(second.data()) != second.size() || second.size() != first.size())
        __builtin_trap();
    if (message.initParam == 1) {
        // Prefix, parameter block, then the data-set path before the camera.
        const size_t camera = 19 + 55 + 9 + message.dataSetPrefix.size();
        std::memset(first.data() + camera, 0, 144);
        std::memset(second.data() + camera, 0, 144);
    }
    if (second != first)
        __builtin_trap();
    return 0;
}
