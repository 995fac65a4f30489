/*
 * Checks the encoders that make text fit for an attribute, a script string or a URL path, and the
 * decoder that undoes the last of these. An encoder returns a view: of the input when nothing
 * needs changing, otherwise of the caller's scratch string. The decoder instead rewrites its
 * string in place.
 */
#include <gtest/gtest.h>

#include "HtmlEscape.h"

namespace {

TEST(HtmlEscape, EncodesOnlyWhatBreaksTheContext) {
    struct Case {
        std::string in, doubleQuoted, singleQuoted, script, url;
    };
    // The quote passed in decides which quote is encoded: an apostrophe becomes &#39; only between
    // single quotes. The control-character row gives its length, 6, because a plain literal would
    // end at the NUL.
    const Case cases[] = {
        {"Baker's corner", "Baker's corner", "Baker&#39;s corner", "Baker's corner",
         "Baker's corner"},
        {"x\" y=\"1", "x&quot; y=&quot;1", "x\" y=\"1", "x\\\" y=\\\"1", "x\" y=\"1"},
        {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "&lt;b&gt;&amp;amp;&lt;/b&gt;",
         "<b>&amp;</b>", "<b>&amp;</b>"},
        {"a\\b\\", "a\\b\\", "a\\b\\", "a\\\\b\\\\", "a\\b\\"},
        {"?x#y%z%", "?x#y%z%", "?x#y%z%", "?x#y%z%", "%3Fx%23y%25z%25"},
        {std::string("\t\r\n\x1F\x7F\0", 6), std::string("\t\r\n\x1F\x7F\0", 6),
         std::string("\t\r\n\x1F\x7F\0", 6), std::string("\t\r\n\x1F\x7F\0", 6),
         "%09%0D%0A%1F%7F%00"},
        {"caf\xE9 \xFF/\x80.html", "caf\xE9 \xFF/\x80.html", "caf\xE9 \xFF/\x80.html",
         "caf\xE9 \xFF/\x80.html", "caf\xE9 \xFF/\x80.html"},
    };
    std::string scratch;
    for (const Case& c : cases) {
        EXPECT_EQ(AttributeEncoded(c.in, '"', scratch), c.doubleQuoted) << c.in;
        EXPECT_EQ(AttributeEncoded(c.in, '\'', scratch), c.singleQuoted) << c.in;
        EXPECT_EQ(ScriptEscaped(c.in, scratch), c.script) << c.in;
        EXPECT_EQ(UrlPathEncoded(c.in, scratch), c.url) << c.in;
    }
}

// Equal data() pointers prove that the view still leads into the input; equal text alone would
// also pass for a copy.
TEST(HtmlEscape, PlainTextIsNotCopied) {
    const std::string_view plain = "../About Us/team-1_v2.0 x.html";
    std::string scratch = "left alone";
    EXPECT_EQ(AttributeEncoded(plain, '"', scratch).data(), plain.data());
    EXPECT_EQ(AttributeEncoded(plain, '\'', scratch).data(), plain.data());
    EXPECT_EQ(ScriptEscaped(plain, scratch).data(), plain.data());
    EXPECT_EQ(UrlPathEncoded(plain, scratch).data(), plain.data());
    EXPECT_EQ(scratch, "left alone");
}

// Decoding is a single pass: "%2541" gives "%41", not "A", and in "%%41" the stray "%" stays while
// the escape after it is still read.
TEST(HtmlEscape, DecodesValidPercentEscapesOnly) {
    const char* const cases[][2] = {
        {"FAQ%3F", "FAQ?"},   {"C%23%25", "C#%"}, {"%3f%2a", "?*"},
        {"100%", "100%"},     {"%", "%"},         {"%4", "%4"},
        {"%zz%4g", "%zz%4g"}, {"%%41", "%A"},     {"%2541", "%41"},
        {"a%20b", "a b"},     {"", ""},
    };
    for (const auto& c : cases) {
        std::string path = c[0];
        DecodeUrlPath(path);
        EXPECT_EQ(path, c[1]) << c[0];
    }
    // Every byte survives encoding and decoding.
    std::string all, scratch;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    // The view is copied into a string of its own, since DecodeUrlPath needs one to change.
    std::string path(UrlPathEncoded(all, scratch));
    DecodeUrlPath(path);
    EXPECT_EQ(path, all);
}

}  // namespace
