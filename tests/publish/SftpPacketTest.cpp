// The reader of SFTP replies: a server is not trusted, so every packet that
// does not add up is refused with a reason, never read past its end.

#include <gtest/gtest.h>

#include <random>

#include "SftpPacket.h"

namespace {

// A packet with its length in front.
std::string Framed(const std::string& body) {
    std::string out;
    TSftpWriter writer(out, static_cast<std::uint8_t>(body[0]));
    out += body.substr(1);
    writer.Finish();
    return out;
}

std::string U32(std::uint32_t value) {
    std::string out;
    TSftpWriter writer(out, 0);
    writer.U32(value);
    return out.substr(5);
}
std::string Str(const std::string& text) { return U32(static_cast<std::uint32_t>(text.size())) + text; }

TEST(SftpReply, ReadsEachKindOfReply) {
    TSftpReply reply;
    ASSERT_EQ(ParseSftpReply("\x65" + U32(7) + U32(3) + Str("Permission denied") + Str(""), reply), "");
    EXPECT_EQ(reply.Type, sftp::kStatus);
    EXPECT_EQ(reply.Id, 7u);
    EXPECT_EQ(reply.Status, sftp::kPermissionDenied);
    EXPECT_EQ(reply.Reason(), "Permission denied");

    // A status without its message (as the first servers sent).
    ASSERT_EQ(ParseSftpReply("\x65" + U32(8) + U32(4), reply), "");
    EXPECT_EQ(reply.Reason(), "Failure");

    ASSERT_EQ(ParseSftpReply("\x66" + U32(9) + Str("h1"), reply), "");
    EXPECT_EQ(reply.Bytes, "h1");

    // NAME with two entries: one with size and permissions, one with
    // everything including extended pairs.
    const std::string attributesFull = U32(0x8000000f) + std::string(8, '\0') + U32(0) + U32(0) +
                                       U32(040755) + U32(0) + U32(0) + U32(1) + Str("a") + Str("b");
    const std::string name = "\x68" + U32(10) + U32(2) + Str("file") + Str("-rw file") + U32(5) +
                             std::string(7, '\0') + "\x2a" + U32(0100644) + Str("dir") + Str("drw dir") +
                             attributesFull;
    ASSERT_EQ(ParseSftpReply(name, reply), "");
    ASSERT_EQ(reply.Names.size(), 2u);
    EXPECT_EQ(reply.Names[0].Name, "file");
    EXPECT_EQ(reply.Names[0].Attributes.Size, 42u);
    EXPECT_EQ(reply.Names[0].Attributes.Permissions, 0100644u);
    EXPECT_EQ(reply.Names[1].Name, "dir");
    EXPECT_EQ(reply.Names[1].Attributes.Permissions, 040755u);

    ASSERT_EQ(ParseSftpReply("\x02" + U32(3) + Str("posix-rename@openssh.com") + Str("1"), reply), "");
    EXPECT_EQ(reply.Version, 3u);
    ASSERT_EQ(reply.Extensions.size(), 1u);
    EXPECT_EQ(reply.Extensions[0].first, "posix-rename@openssh.com");
}

TEST(SftpReply, RefusesPacketsThatDoNotAddUp) {
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"unknown type", "\x07" + U32(1)},
        {"id cut short", std::string("\x65\x00\x00", 3)},
        {"status code missing", "\x65" + U32(1)},
        {"message longer than the packet", "\x65" + U32(1) + U32(0) + U32(1000) + "abc"},
        {"message length near 4 GB", "\x65" + U32(1) + U32(0) + U32(0xffffffff)},
        {"handle longer than 256 bytes", "\x66" + U32(1) + Str(std::string(300, 'h'))},
        {"data cut short", "\x67" + U32(1) + U32(10) + "12345"},
        {"name count beyond the packet", "\x68" + U32(1) + U32(0x7fffffff) + Str("a") + Str("b") + U32(0)},
        {"name entry cut short", "\x68" + U32(1) + U32(1) + Str("a") + Str("b")},
        {"size flag without the size", "\x69" + U32(1) + U32(1) + U32(0)},
        {"extended count beyond the packet", "\x69" + U32(1) + U32(0x80000000) + U32(0x10000000)},
        {"version extension cut short", "\x02" + U32(3) + Str("name") + U32(5) + "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSftpReply reply;
        EXPECT_NE(ParseSftpReply(c.body, reply), "");
    }
}

TEST(SftpReply, StreamIsCutIntoPacketsAndBoundsTheirLength) {
    const std::string one = Framed("\x65" + U32(1) + U32(0) + Str("") + Str(""));
    const std::string two = Framed("\x66" + U32(2) + Str("handle"));
    const std::string stream = one + two;
    TSftpReader reader;
    TSftpReply reply;
    std::string error;
    // Byte by byte, as a slow connection hands them over.
    std::vector<std::uint32_t> ids;
    for (char byte : stream) {
        reader.Add(&byte, 1);
        while (reader.Next(reply, error) == TSftpReader::TNext::Reply) ids.push_back(reply.Id);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(reader.Pending(), 0u);

    // A length past the bound is refused at once, not waited for.
    TSftpReader huge;
    const std::string length = U32(sftp::kMaxPacket + 1);
    huge.Add(length.data(), length.size());
    EXPECT_EQ(huge.Next(reply, error), TSftpReader::TNext::Malformed);
    TSftpReader zero;
    const std::string none = U32(0);
    zero.Add(none.data(), none.size());
    EXPECT_EQ(zero.Next(reply, error), TSftpReader::TNext::Malformed);
}

TEST(SftpReply, GarbageAndCutPacketsNeverReadPastTheirEnd) {
    // Valid packets cut at every length, and random bytes, through the same
    // reader the fuzz target drives (run under the sanitizers, an overread
    // fails the test).
    const std::string valid =
        Framed("\x68" + U32(10) + U32(1) + Str("file") + Str("long") + U32(0x8000000f) +
               std::string(8, '\1') + U32(0) + U32(0) + U32(0100644) + U32(0) + U32(0) + U32(1) +
               Str("x") + Str("y")) +
        Framed("\x02" + U32(3) + Str("a") + Str("b"));
    for (std::size_t cut = 0; cut <= valid.size(); ++cut) {
        ReadSftpStream(reinterpret_cast<const std::uint8_t*>(valid.data()), cut);
    }
    EXPECT_EQ(ReadSftpStream(reinterpret_cast<const std::uint8_t*>(valid.data()), valid.size()), 2u);
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 200, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        // Plausible lengths and types in front, so the parser is reached.
        if (bytes.size() > 5) {
            bytes[0] = bytes[1] = 0;
            bytes[4] = static_cast<char>(0x65 + random() % 5);
        }
        ReadSftpStream(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

}  // namespace
