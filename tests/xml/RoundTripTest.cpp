// Whatever the program can hold in a document, written and read back, gives
// the same document; and a document of any depth loads, saves and is freed.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "XmlCompare.h"
#include "mekXMLParser2.h"

namespace {

class RandomTree {
public:
    explicit RandomTree(unsigned seed) : rng_(seed) {}

    void Fill(TmekXMLParser2& doc) {
        FillElement(doc);
        std::vector<std::pair<TmekXMLNode2*, int>> work{{&doc, 0}};
        while (!work.empty()) {
            auto [e, depth] = work.back();
            work.pop_back();
            const int children = depth > 5 ? 0 : Below(4);
            for (int i = 0; i < children; ++i) {
                TmekXMLNode2* child = e->AddNewChild(Name());
                FillElement(*child);
                work.emplace_back(child, depth + 1);
            }
        }
        // Declaration values come from files, where they cannot hold "?>".
        std::string encoding = Bytes(8);
        if (Below(2) && encoding.find("?>") == std::string::npos) {
            doc.Declaration().SetAttribute("encoding", encoding);
        }
    }

private:
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Any bytes, with the characters that matter to the reader and writer
    // coming up often.
    std::string Bytes(int maxLength) {
        static const char* const pieces[] = {"'",    "\"",        ">",   "<",  "=",  "/",
                                             "]]>",  "<![CDATA[", "]]",  "?>", "''", " ",
                                             "\r\n", "&amp;",     "<a>", "</"};
        std::string s;
        const int length = Below(maxLength + 1);
        for (int i = 0; i < length; ++i) {
            if (Below(3) == 0) {
                s += pieces[Below(std::size(pieces))];
            } else {
                s += static_cast<char>(Below(256));
            }
        }
        return s;
    }

    std::string Name() {
        for (;;) {
            std::string name;
            const int length = 1 + Below(6);
            for (int i = 0; i < length; ++i) name += static_cast<char>(33 + Below(223));
            if (IsWritableXMLName(name)) return name;
        }
    }

    void FillElement(TmekXMLNode2& e) {
        e.SetName(Name());
        const int attributes = Below(4);
        for (int i = 0; i < attributes; ++i) e.SetAttribute(Name(), Bytes(12));
        // Reading trims every text, so texts are kept trimmed here.
        if (Below(3)) e.SetText(Trim(Bytes(20)));
    }

    std::mt19937 rng_;
};

TEST(RoundTrip, RandomTreesReadBackUnchanged) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        TmekXMLParser2 original;
        RandomTree(seed).Fill(original);
        const std::string text = original.GetXmlText();
        TmekXMLParser2 copy;
        copy.SetXmlText(text);
        ASSERT_EQ(copy.LastError(), "") << "seed " << seed;
        ASSERT_EQ(TreeDifference(original, copy), "") << "seed " << seed;
        const std::string& encoding = original.Declaration().GetAttribute("encoding");
        ASSERT_EQ(copy.Declaration().GetAttribute("encoding"),
                  encoding.empty() ? "ISO-8859-1" : encoding)
            << "seed " << seed;
        ASSERT_EQ(copy.GetXmlText(), text) << "seed " << seed;
    }
}

TEST(RoundTrip, MillionLevelsDeepLoadSaveAndFree) {
    constexpr std::size_t depth = 1'000'000;
    std::string text;
    text.reserve(depth * 7);
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";

    auto doc = std::make_unique<TmekXMLParser2>();
    doc->SetXmlText(text);
    ASSERT_EQ(doc->LastError(), "");
    std::size_t levels = 1;
    for (const TmekXMLNode2* e = doc.get(); !e->Children().Empty(); e = e->Children().First()) {
        ++levels;
    }
    EXPECT_EQ(levels, depth);

    const std::string written = doc->GetXmlText();
    // Indentation stops growing at MaxIndentLevel, so the size stays linear.
    const std::string deepest =
        "\r\n" + std::string(2 * TmekXMLParser2::MaxIndentLevel, ' ') + "<a/>";
    EXPECT_NE(written.find(deepest), std::string::npos);
    EXPECT_LT(written.size(), depth * (2 * TmekXMLParser2::MaxIndentLevel + 8) * 2);

    auto copy = std::make_unique<TmekXMLParser2>();
    copy->SetXmlText(written);
    ASSERT_EQ(copy->LastError(), "");
    EXPECT_EQ(TreeDifference(*doc, *copy), "");

    doc.reset();               // frees a million levels without recursion
    copy->SetXmlText("<b/>");  // a read frees the old tree the same way
    EXPECT_EQ(copy->Name(), "b");
}

}  // namespace
