#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CharacterReferences.h"
#include "Encoding.h"

namespace {

std::string Utf8(char32_t code) {
    std::string out;
    AppendUtf8(out, code);
    return out;
}

TEST(CharacterReferences, ReadsNumericAndNamedReferencesWithTheirSemicolon) {
    struct Case {
        const char* text;
        char32_t code;  // 0: not a reference
        std::size_t length;
        bool plain;
    };
    const Case cases[] = {
        {"&#10003;", 0x2713, 8, true},
        {"&#233;x", 233, 6, true},
        {"&#0233;", 233, 7, false},   // a leading zero: typed, not written by the program
        {"&#xE9;", 233, 6, false},
        {"&#X2713;", 0x2713, 8, false},
        {"&eacute;", 233, 8, false},
        {"&ndash;", 0x2013, 7, false},
        {"&thetasym;", 977, 10, false},
        {"&lt;", '<', 4, false},
        {"&#10003", 0, 0, false},     // no ";"
        {"&#;", 0, 0, false},
        {"&#x;", 0, 0, false},
        {"&#0;", 0, 0, false},        // no character
        {"&#55296;", 0, 0, false},    // a surrogate
        {"&#1114112;", 0, 0, false},  // past U+10FFFF
        {"&#99999999999999999999;", 0, 0, false},
        {"&nosuch;", 0, 0, false},
        {"&Eacute", 0, 0, false},
        {"& amp;", 0, 0, false},
        {"&", 0, 0, false},
    };
    for (const Case& c : cases) {
        TCharacterReference ref;
        const bool read = ReadCharacterReference(c.text, 0, ref);
        EXPECT_EQ(read, c.code != 0) << c.text;
        if (!read) continue;
        EXPECT_EQ(ref.Code, c.code) << c.text;
        EXPECT_EQ(ref.Length, c.length) << c.text;
        EXPECT_EQ(ref.Plain, c.plain) << c.text;
    }
}

TEST(CharacterReferences, EachEncodingLacksWhatItCannotHold) {
    const TSiteEncoding latin1("ISO-8859-1"), cp1252("windows-1252"), ascii("US-ASCII"),
        utf8("utf-8"), other("ISO-8859-15"), unnamed("");
    EXPECT_FALSE(latin1.Lacks(0xE9));
    EXPECT_TRUE(latin1.Lacks(0x2713));
    EXPECT_TRUE(latin1.Lacks(0x20AC));
    EXPECT_FALSE(cp1252.Lacks(0x20AC));  // the euro sign is its 0x80
    EXPECT_FALSE(cp1252.Lacks(0x2013));
    EXPECT_TRUE(cp1252.Lacks(0x80));     // 0x80 is taken by the euro sign
    EXPECT_TRUE(cp1252.Lacks(0x142));
    EXPECT_TRUE(ascii.Lacks(0xE9));
    EXPECT_FALSE(ascii.Lacks('z'));
    EXPECT_FALSE(utf8.Lacks(0x1F600));
    EXPECT_TRUE(other.Lacks(0x2713));
    EXPECT_TRUE(unnamed.Lacks(0x2713));
    EXPECT_TRUE(utf8.Utf8());
    EXPECT_FALSE(latin1.Utf8());
}

TEST(CharacterReferences, OnlyTheProgramsOwnReferencesAreDecoded) {
    const TSiteEncoding latin1("ISO-8859-1");
    struct Case {
        std::string text, decoded;
    };
    const Case cases[] = {
        {"g\xC3\xA2teau-&#10003;", "g\xC3\xA2teau-" + Utf8(0x2713)},
        {"&#8220;code&#8221;", Utf8(0x201C) + "code" + Utf8(0x201D)},
        {"&#233;", "&#233;"},          // Latin-1 holds it: the author typed the code
        {"&#x2713;", "&#x2713;"},      // the program writes decimal only
        {"&#010003;", "&#010003;"},    // nor leading zeros
        {"&ndash;", "&ndash;"},
        {"&amp;#10003;", "&amp;#10003;"},
        {"&#10003", "&#10003"},
        {"&&#10003;&#", std::string("&").append(Utf8(0x2713)).append("&#")},
        {"&#128512;&#128512;", Utf8(0x1F600) + Utf8(0x1F600)},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeOwnReferences(c.text, latin1), c.decoded) << c.text;
    // In UTF-8 every character is held: a reference was typed as one.
    EXPECT_EQ(DecodeOwnReferences("&#10003;", TSiteEncoding("UTF-8")), "&#10003;");
    EXPECT_EQ(DecodeOwnReferences("&#8211;", TSiteEncoding("windows-1252")), "&#8211;");
    EXPECT_EQ(DecodeOwnReferences("&#233;", TSiteEncoding("US-ASCII")), "\xC3\xA9");
}

TEST(CharacterReferences, SiteBytesGoToUtf8AndBackUnchanged) {
    // Random text of every kind of character, stored as a site in each 8-bit
    // encoding stores it and read back as the window shows it.
    std::mt19937 random(20261215);
    const char32_t pool[] = {'a', 'Z', ' ', '&', '#', ';', '1', 0xE9, 0xFF, 0xA0, 0x80, 0x9F,
                             0x20AC, 0x2013, 0x2713, 0x142, 0x65E5, 0x1F600, '\n', 0x7F};
    for (const char* name : {"ISO-8859-1", "windows-1252", "US-ASCII", "UTF-8"}) {
        const TSiteEncoding encoding(name);
        for (int round = 0; round < 300; ++round) {
            std::string text;
            const int length = static_cast<int>(random() % 20);
            for (int i = 0; i < length; ++i) AppendUtf8(text, pool[random() % std::size(pool)]);
            // Text that itself spells an own reference reads back as the
            // character: that is the one ambiguity the references bring.
            if (text.find("&#") != std::string::npos) continue;
            const std::string stored = encoding.FromUtf8(text);
            EXPECT_EQ(SiteTextToUtf8(stored, encoding), text) << name << ": " << text;
        }
    }
    EXPECT_EQ(TSiteEncoding("windows-1252").FromUtf8(Utf8(0x20AC) + Utf8(0x2713)),
              "\x80&#10003;");
    EXPECT_EQ(TSiteEncoding("ISO-8859-1").FromUtf8("caf\xC3\xA9 \xFF"), "caf\xE9 \xFF");
}

}  // namespace
