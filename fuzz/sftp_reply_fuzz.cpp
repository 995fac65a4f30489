// libFuzzer target for the reader of SFTP replies, which come from a server
// that is not trusted: any bytes must end in replies or a refused packet,
// never a crash or a read past the end.

#include <cstddef>
#include <cstdint>

#include "SftpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadSftpStream(data, size);
    return 0;
}
