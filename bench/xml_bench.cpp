// Reads and writes a synthetic 10,000-page site file with the program's XML
// reader and writer, side by side with pugixml on the same bytes in the same
// run, and reports the memory held by the loaded document.
//
//   build/bin/xml_bench [pages] [repetitions]

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "Stopwatch.h"
#include "SyntheticSite.h"
#include "mekXMLParser2.h"

namespace {

// Median seconds of repeated runs of action; what prepare makes before each
// run and what the run leaves behind are not timed.
template <class Prepare, class Action>
double MedianSeconds(int repetitions, Prepare prepare, Action action) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        auto state = prepare();
        const auto start = Clock::now();
        action(*state);
        times.push_back(Since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Bytes allocated, in the heap and in blocks mapped on their own (large
// blocks are).
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct CountingWriter : pugi::xml_writer {
    std::size_t bytes = 0;
    void write(const void*, size_t size) override { bytes += size; }
};

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 15;

    const std::string text = SyntheticSiteText(pages);
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("Synthetic site: %d pages, %.1f MB; median of %d runs\n\n", pages, mb, repetitions);

    // Reading, into a fresh document each time; freeing it is not timed.
    double ourRead = MedianSeconds(
        repetitions, [] { return std::make_unique<TmekXMLParser2>(); },
        [&](TmekXMLParser2& doc) {
            doc.SetXmlText(text);
            if (!doc.LastError().empty()) std::abort();
        });
    double pugiRead = MedianSeconds(
        repetitions, [] { return std::make_unique<pugi::xml_document>(); },
        [&](pugi::xml_document& doc) {
            if (!doc.load_buffer(text.data(), text.size())) std::abort();
        });

    // Writing. Streamed: each writer hands its text on in pieces, as saving
    // to a file does, to a sink that only counts; no fresh memory is
    // touched, so this is the writers' own speed at any size. Into one
    // string in memory: a long text takes fresh pages from the system, whose
    // first touch then costs both writers alike (pugixml gets its buffer
    // reserved beforehand).
    TmekXMLParser2 ours;
    ours.SetXmlText(text);
    pugi::xml_document pugi;
    pugi.load_buffer(text.data(), text.size());
    std::size_t ourBytes = 0, pugiBytes = 0;
    const auto none = [] { return std::make_unique<int>(0); };
    double ourStream = MedianSeconds(repetitions, none, [&](int&) {
        ourBytes = 0;
        ours.WriteXmlText([&](std::string_view piece) {
            ourBytes += piece.size();
            return true;
        });
    });
    double pugiStream = MedianSeconds(repetitions, none, [&](int&) {
        CountingWriter writer;
        pugi.save(writer);
        pugiBytes = writer.bytes;
    });
    double ourWrite = MedianSeconds(
        repetitions, [] { return std::make_unique<std::string>(); },
        [&](std::string& out) { out = ours.GetXmlText(); });
    double pugiWrite = MedianSeconds(
        repetitions,
        [&] {
            auto writer = std::make_unique<StringWriter>();
            writer->text.reserve(text.size() + text.size() / 4);
            return writer;
        },
        [&](StringWriter& writer) { pugi.save(writer); });

    std::printf("%-10s %12s %12s %8s\n", "", "Quillmark", "pugixml", "ratio");
    std::printf("%-10s %8.0f MB/s %7.0f MB/s %7.2fx\n", "read", mb / ourRead, mb / pugiRead,
                pugiRead / ourRead);
    std::printf("%-10s %8.0f MB/s %7.0f MB/s %7.2fx\n", "write", mb / ourStream, mb / pugiStream,
                pugiStream / ourStream);
    std::printf("%-10s %8.0f MB/s %7.0f MB/s %7.2fx\n", "  to memory", mb / ourWrite,
                mb / pugiWrite, pugiWrite / ourWrite);
    std::printf("(written: Quillmark %.1f MB, pugixml %.1f MB)\n\n", ourBytes / 1e6,
                pugiBytes / 1e6);

    // Memory held by a loaded document: the tree plus the source text it keeps.
    malloc_trim(0);
    const std::size_t before = HeapInUse();
    auto doc = std::make_unique<TmekXMLParser2>();
    doc->SetXmlText(text);
    const std::size_t loaded = HeapInUse();
    const double total = static_cast<double>(loaded - before);
    const double source = static_cast<double>(doc->Source().capacity());
    std::printf(
        "memory of the loaded document: %.1f MB = %.2fx the file (tree %.2fx, kept source "
        "text %.2fx)\n",
        total / 1e6, total / static_cast<double>(text.size()),
        (total - source) / static_cast<double>(text.size()),
        source / static_cast<double>(text.size()));
    return 0;
}
