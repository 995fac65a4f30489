/*
 * Turns requests into SFTP bytes and server bytes back into replies. A writer appends a packet to
 * the caller's string and patches in its length at the end. On the way in, the reader buffers the
 * stream, cuts off one packet at a time by its length prefix and hands the body to the parser,
 * which copies the fields into the reply. A failed read sticks in the parser's cursor, so several
 * fields can be read before one check tells whether they all fitted.
 */
#include "SftpPacket.h"

#include <algorithm>

namespace sftp {

std::string StatusText(std::uint32_t code) {
    switch (code) {
    case kOk: return "Success";
    case kEof: return "End of file";
    case kNoSuchFile: return "No such file";
    case kPermissionDenied: return "Permission denied";
    case kFailure: return "Failure";
    case kBadMessage: return "Bad message";
    case kNoConnection: return "No connection";
    case kConnectionLost: return "Connection lost";
    case kUnsupported: return "Operation unsupported";
    default: return "Error " + std::to_string(code);
    }
}

}  // namespace sftp

std::string TSftpReply::Reason() const {
    if (Type != sftp::kStatus) return "an answer of the wrong kind";
    return Message.empty() ? sftp::StatusText(Status) : Message;
}

// Four zero bytes hold the place of the length until Finish. FStart is an offset, so it stays
// right when the string reallocates or already holds earlier packets.
TSftpWriter::TSftpWriter(std::string& out, std::uint8_t type) : FOut(out), FStart(out.size()) {
    FOut.append(4, '\0');
    FOut.push_back(static_cast<char>(type));
}

TSftpWriter& TSftpWriter::U32(std::uint32_t value) {
    // Most significant byte first, whatever the host's byte order: 258 goes out as 0, 0, 1, 2.
    char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 8), static_cast<char>(value)};
    FOut.append(bytes, 4);
    return *this;
}

TSftpWriter& TSftpWriter::U64(std::uint64_t value) {
    U32(static_cast<std::uint32_t>(value >> 32));
    return U32(static_cast<std::uint32_t>(value));
}

TSftpWriter& TSftpWriter::Str(std::string_view value) {
    U32(static_cast<std::uint32_t>(value.size()));
    FOut.append(value);
    return *this;
}

void TSftpWriter::Finish() {
    // The length leaves out its own four bytes: a type and one U32 take 9 bytes and give 5. It
    // runs to the end of the string, so Finish has to come before anything else is appended.
    const std::uint32_t length = static_cast<std::uint32_t>(FOut.size() - FStart - 4);
    FOut[FStart] = static_cast<char>(length >> 24);
    FOut[FStart + 1] = static_cast<char>(length >> 16);
    FOut[FStart + 2] = static_cast<char>(length >> 8);
    FOut[FStart + 3] = static_cast<char>(length);
}

namespace {

std::uint32_t BigEndian32(const char* p) {
    // Read as unsigned: where char is signed, a byte of 0xFF would widen to 0xFFFFFFFF and spoil
    // the higher bytes.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) |
           std::uint32_t(u[3]);
}

// Reads fields from a packet body, never past its end: a field that does
// not fit sets Bad and gives zero or an empty string.
class TFields {
public:
    explicit TFields(std::string_view body) : FRest(body) {}
    bool Bad() const { return FBad; }
    std::size_t Left() const { return FRest.size(); }

    std::uint8_t U8() {
        if (FRest.empty()) return Fail(), 0;
        const auto value = static_cast<std::uint8_t>(FRest[0]);
        FRest.remove_prefix(1);
        return value;
    }
    std::uint32_t U32() {
        if (FRest.size() < 4) return Fail(), 0;
        const std::uint32_t value = BigEndian32(FRest.data());
        FRest.remove_prefix(4);
        return value;
    }
    std::uint64_t U64() {
        // The high half gets its own statement because the order in which the operands of | are
        // evaluated is not fixed.
        const std::uint64_t high = U32();
        return (high << 32) | U32();
    }
    std::string_view Str() {
        const std::uint32_t size = U32();
        // The size is compared with what follows the length: a length of 5 before 3 bytes fails.
        // The view returned points into the packet and must be copied to outlive it.
        if (FBad || size > FRest.size()) return Fail(), std::string_view();
        const std::string_view value = FRest.substr(0, size);
        FRest.remove_prefix(size);
        return value;
    }
    void Attributes(TSftpAttributes& attributes) {
        const std::uint32_t flags = U32();
        if (flags & sftp::kHasSize) {
            attributes.HasSize = true;
            attributes.Size = U64();
        }
        // The fields carry no tags and follow in flag order, so even an unwanted one has to be
        // read to reach the next.
        if (flags & sftp::kHasOwner) {
            U32();
            U32();
        }
        if (flags & sftp::kHasPermissions) {
            attributes.HasPermissions = true;
            attributes.Permissions = U32();
        }
        if (flags & sftp::kHasTimes) {
            U32();  // the access time
            attributes.HasTimes = true;
            attributes.ModifiedTime = U32();
        }
        if (flags & sftp::kHasExtended) {
            // Two lengths take 8 bytes, so 20 bytes left allow a count of 2 at most.
            const std::uint32_t count = U32();
            // Each pair takes at least two lengths: a count beyond what the
            // packet can hold is refused before anything is read.
            if (count > Left() / 8) return Fail();
            for (std::uint32_t i = 0; i < count && !FBad; ++i) {
                Str();
                Str();
            }
        }
    }

private:
    void Fail() {
        FBad = true;
        // Emptying the rest makes later reads fail too, and ends a loop that runs while bytes are
        // left.
        FRest = {};
    }
    std::string_view FRest;
    bool FBad = false;
};

}  // namespace

std::string ParseSftpReply(std::string_view body, TSftpReply& reply) {
    reply = TSftpReply();
    TFields fields(body);
    reply.Type = fields.U8();
    if (fields.Bad()) return "an empty packet";
    if (reply.Type == sftp::kVersion) {
        reply.Version = fields.U32();
        while (!fields.Bad() && fields.Left() > 0) {
            const std::string_view name = fields.Str();
            const std::string_view data = fields.Str();
            if (!fields.Bad()) reply.Extensions.emplace_back(name, data);
        }
        if (fields.Bad()) return "a VERSION packet cut short";
        return {};
    }
    reply.Id = fields.U32();
    switch (reply.Type) {
    case sftp::kStatus:
        reply.Status = fields.U32();
        // Servers of the first versions send the code alone.
        if (fields.Left() > 0) {
            reply.Message = fields.Str();
            if (fields.Left() > 0) fields.Str();
        }
        break;
    case sftp::kHandle:
    case sftp::kData:
        reply.Bytes = fields.Str();
        if (reply.Type == sftp::kHandle && !fields.Bad() && reply.Bytes.size() > 256) {
            return "a handle longer than 256 bytes";
        }
        break;
    case sftp::kName: {
        const std::uint32_t count = fields.U32();
        // An entry takes at least a name, a long name and a flag word.
        if (count > fields.Left() / 12) return "a NAME packet counting more entries than it holds";
        // Reserved only after the check above: 30 bytes left allow 2 entries, so a huge count
        // cannot ask for a huge allocation.
        reply.Names.reserve(count);
        for (std::uint32_t i = 0; i < count && !fields.Bad(); ++i) {
            TSftpName name;
            name.Name = fields.Str();
            fields.Str();
            fields.Attributes(name.Attributes);
            reply.Names.push_back(std::move(name));
        }
        break;
    }
    case sftp::kAttributes:
        fields.Attributes(reply.Attributes);
        break;
    default:
        return "a packet of unknown type " + std::to_string(reply.Type);
    }
    // One check covers the reads of the whole switch. On an error the reply may be half filled and
    // is not to be used.
    if (fields.Bad()) return "a packet of type " + std::to_string(reply.Type) + " cut short";
    return {};
}

void TSftpReader::Add(const char* data, std::size_t size) {
    // What was read is dropped before the buffer grows, so it holds at most
    // one packet and the piece read after it.
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        // Waiting until half is read keeps the copying low: with 60 of 100 bytes read, 40 move;
        // with 20 read, none do yet.
        FBuffer.erase(0, FStart);
        FStart = 0;
    }
    FBuffer.append(data, size);
}

TSftpReader::TNext TSftpReader::Next(TSftpReply& reply, std::string& error) {
    if (Pending() < 4) return TNext::NeedMore;
    const std::uint32_t length = BigEndian32(FBuffer.data() + FStart);
    // Zero leaves no room for the type byte. A length over the bound is refused now, before its
    // bytes are waited for and buffered.
    if (length == 0 || length > sftp::kMaxPacket) {
        error = "a packet of " + std::to_string(length) + " bytes";
        return TNext::Malformed;
    }
    if (Pending() - 4 < length) return TNext::NeedMore;
    const std::string_view body(FBuffer.data() + FStart + 4, length);
    // Steps past the packet without touching the buffer, since body still points into it until the
    // parser has copied the fields.
    FStart += 4 + std::size_t(length);
    error = ParseSftpReply(body, reply);
    if (!error.empty()) return TNext::Malformed;
    if (FStart == FBuffer.size()) {
        FBuffer.clear();
        FStart = 0;
    }
    return TNext::Reply;
}

std::size_t ReadSftpStream(const std::uint8_t* data, std::size_t size) {
    TSftpReader reader;
    TSftpReply reply;
    std::string error;
    std::size_t count = 0;
    // In pieces of varying size, as a connection hands them over.
    std::size_t at = 0;
    std::size_t piece = 1;
    while (at < size) {
        const std::size_t take = std::min(piece, size - at);
        reader.Add(reinterpret_cast<const char*>(data) + at, take);
        at += take;
        // The sizes run 1, 4, 13, 40, 121, 364, 72 and stay within 1 to 1021, so packets can be
        // split at many different places.
        piece = piece * 3 % 1021 + 1;
        for (;;) {
            const TSftpReader::TNext next = reader.Next(reply, error);
            if (next == TSftpReader::TNext::Malformed) return count;
            if (next == TSftpReader::TNext::NeedMore) break;
            ++count;
        }
    }
    return count;
}
