// libFuzzer target for the reader of known_hosts, which other programs and
// anyone able to write to it add to. The first line of the input is a host
// name and a port to match, the rest the file. Besides finding crashes, it
// checks that each line taken has every field, a key whose base64 reads
// back the same, and that matching a host depends on nothing else.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "KnownHostsFile.h"
#include "SshHostKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view first = input.substr(0, newline);
    const std::string_view text =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const std::size_t space = first.find(' ');
    const std::string host(first.substr(0, space));
    int port = 22;
    if (space != std::string_view::npos && space + 1 < first.size()) {
        port = static_cast<unsigned char>(first[space + 1]) * 100;
    }

    for (const TKnownHostsLine& line : ParseKnownHosts(text)) {
        if (line.Hosts.empty() || line.KeyType.empty() || line.Key.empty() || line.Number == 0) {
            std::abort();
        }
        std::string again;
        if (!DecodeBase64(Base64Unpadded(reinterpret_cast<const unsigned char*>(line.Key.data()),
                                         line.Key.size()),
                          again) ||
            again != line.Key) {
            std::abort();
        }
        const bool match = HostsMatch(line.Hosts, host, port);
        if (HostsMatch(line.Hosts, host, port) != match) std::abort();
    }
    // The whole input as one list of patterns.
    HostsMatch(input, host, port);
    std::string bytes;
    DecodeBase64(input, bytes);
    return 0;
}
