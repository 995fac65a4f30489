#pragma once

// The SFTP packets this program sends and reads (version 3 of the protocol,
// as OpenSSH's server speaks it): each is a 32-bit length, a type, a request
// id and its fields, numbers big-endian, strings as a 32-bit length and the
// bytes. Replies come from the server, which is not trusted: every length,
// count and id is checked against what the packet holds, and a packet that
// does not add up is refused with the reason instead of being read past its
// end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sftp {

// Packet types.
enum : std::uint8_t {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kWrite = 6,
    kLstat = 7,
    kOpenDir = 11,
    kReadDir = 12,
    kRemove = 13,
    kMakeDir = 14,
    kRemoveDir = 15,
    kFsetstat = 10,
    kRename = 18,
    kExtended = 200,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttributes = 105,
};

// Status codes of a STATUS reply.
enum : std::uint32_t {
    kOk = 0,
    kEof = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kFailure = 4,
    kBadMessage = 5,
    kNoConnection = 6,
    kConnectionLost = 7,
    kUnsupported = 8,
};

// Flags of OPEN.
enum : std::uint32_t {
    kOpenRead = 0x01,
    kOpenWrite = 0x02,
    kOpenCreate = 0x08,
    kOpenTruncate = 0x10,
    kOpenExclusive = 0x20,
};

// Flags of an attribute block: which fields follow.
enum : std::uint32_t {
    kHasSize = 0x00000001,
    kHasOwner = 0x00000002,
    kHasPermissions = 0x00000004,
    kHasTimes = 0x00000008,
    kHasExtended = 0x80000000,
};

// The largest packet read or sent (as OpenSSH's server bounds its own): a
// length beyond it is taken for a broken stream, not waited for.
inline constexpr std::size_t kMaxPacket = 256 * 1024;
// The largest piece of a file in one WRITE or READ.
inline constexpr std::size_t kMaxData = 32 * 1024;

// The status text for a code when the server gave none.
std::string StatusText(std::uint32_t code);

}  // namespace sftp

// What an attribute block said (only what this program uses).
struct TSftpAttributes {
    bool HasSize = false;
    std::uint64_t Size = 0;
    bool HasPermissions = false;
    std::uint32_t Permissions = 0;  // with the file type bits, as stat gives them
    bool HasTimes = false;
    std::uint32_t ModifiedTime = 0;  // seconds since 1970
};

// One entry of a NAME reply.
struct TSftpName {
    std::string Name;
    TSftpAttributes Attributes;
};

// One reply as read. Only the fields of its type are set.
struct TSftpReply {
    std::uint8_t Type = 0;
    std::uint32_t Id = 0;
    // STATUS
    std::uint32_t Status = 0;
    std::string Message;
    // HANDLE and DATA
    std::string Bytes;
    // NAME
    std::vector<TSftpName> Names;
    // ATTRS
    TSftpAttributes Attributes;
    // VERSION (which has no id)
    std::uint32_t Version = 0;
    std::vector<std::pair<std::string, std::string>> Extensions;

    // The server's reason of a STATUS reply: its message, or the code's text.
    std::string Reason() const;
};

// Builds one request at the end of out: the length is filled in by Finish.
class TSftpWriter {
public:
    TSftpWriter(std::string& out, std::uint8_t type);
    TSftpWriter& U32(std::uint32_t value);
    TSftpWriter& U64(std::uint64_t value);
    TSftpWriter& Str(std::string_view value);
    // An empty attribute block (the server's defaults).
    TSftpWriter& NoAttributes() { return U32(0); }
    void Finish();

private:
    std::string& FOut;
    std::size_t FStart;
};

// Reads one packet's body (what follows its length) into reply. Returns an
// empty string, or what is wrong with it.
std::string ParseSftpReply(std::string_view body, TSftpReply& reply);

// Cuts a byte stream from the server into replies.
class TSftpReader {
public:
    void Add(const char* data, std::size_t size);
    enum class TNext { NeedMore, Reply, Malformed };
    // The next whole reply when there is one; Malformed, with the reason in
    // error, when the stream cannot be read on.
    TNext Next(TSftpReply& reply, std::string& error);
    // Bytes held that belong to no whole packet yet.
    std::size_t Pending() const { return FBuffer.size() - FStart; }

private:
    std::string FBuffer;
    std::size_t FStart = 0;
};

// Feeds arbitrary bytes to the reader as a server's stream, reading every
// reply it finds until the end or a malformed packet (the fuzz target and
// its test call this). Returns how many replies were read.
std::size_t ReadSftpStream(const std::uint8_t* data, std::size_t size);
