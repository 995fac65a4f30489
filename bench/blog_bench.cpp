// Generates a blog of 10,000 dated posts in one folder with `quillmark
// --generate`, as a user runs it, and the same site without lists, in the
// same run: the lists' site shows the posts ten to a page on its index page
// and 999 further list pages ([pagelist], [newer], [older]); the other has
// the same posts, dates, template and fields but for the list. Each is
// generated into an empty folder, then again with nothing changed; the
// figures are the medians of the runs. With --tags every post also carries
// two of twenty tags (a third site, shown apart: its tag pages are more
// pages again).
//
//   build/bin/blog_bench [--posts N] [--runs N] [--tags] [--keep]
//
// --keep leaves the sites and the last output in the work folder, whose name
// it prints, for a profiler.
//
// Everything is written below a fresh folder in /tmp, removed at the end; the
// program runs with its home and configuration folders there.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SiteDocument.h"
#include "SiteFormat.h"
#include "Stopwatch.h"
#include "WebRoot.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
    return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

const char* const kTemplate =
    "<!DOCTYPE html>\r\n<html lang=\"[lang]\">\r\n<head><meta charset=\"utf-8\">"
    "<title>[page.title]</title>[feedlink]</head>\r\n<body>\r\n[breadcrumb]\r\n"
    "<h1>[page.title]</h1>\r\n<!--psbob:date--><time datetime=\"[date.iso]\">[date]</time>"
    "<!--pseob:date-->\r\n<main>[content]</main>\r\n%LIST%"
    "<nav><!--psbob:previous-->[previous]<!--pseob:previous--> "
    "<!--psbob:next-->[next]<!--pseob:next--></nav>\r\n</body>\r\n</html>\r\n";

const char* const kList = "<section>[pagelist]</section>\r\n<nav>[newer] [older]</nav>\r\n";

// A post's text: about 2 KB of paragraphs.
std::string PostText(int i) {
    std::string text = "<p>Post " + std::to_string(i) +
                       " begins with a first paragraph that a list shows as its summary, long "
                       "enough to be cut at a word near two hundred characters, as a real "
                       "post's first paragraph would be when it says what the post is about and "
                       "why a reader should go on.</p>\r\n";
    while (text.size() < 2000) {
        text +=
            "<p>More of the post: a paragraph with <a href=\"https://example.com/\">a link</a>"
            ", <em>some emphasis</em> and plain words to make it as long as a post.</p>\r\n";
    }
    return text;
}

// Writes the site: one folder of posts with an index page.
void WriteSite(const fs::path& file, int posts, bool lists, bool tags) {
    TSiteDocument site;
    site.LoadText(site::kSkeleton, "");
    SetWebRoot(site, true);
    TmekXMLNode2* config = site.Doc().EnsureChild(site::kConfig);
    config->RemoveAttribute(site::kAssetsAttr);
    config->SetAttribute(site::kPageSizeAttr, "10");
    config->SetAttribute(site::kDateFormatAttr, "d MMMM yyyy");
    config->SetAttribute(site::kLangAttr, "en");
    site.SetPageTemplate(ReplaceAll(kTemplate, "%LIST%", lists ? kList : ""));
    TmekXMLNode2* root = site.Doc().FindPath(site::kRootFolderPath);
    TmekXMLNode2* news = root->AddNewChild(site::kFolder);
    news->SetAttribute(site::kIdAttr, "news");
    news->SetAttribute(site::kListAttr, "date");
    TmekXMLNode2* index = news->AddNewChild(site::kPage);
    index->SetAttribute(site::kIdAttr, "index");
    index->SetAttribute(site::kTitleAttr, "News");
    for (int i = 0; i < posts; ++i) {
        TmekXMLNode2* post = news->AddNewChild(site::kPage);
        post->SetAttribute(site::kIdAttr, "post" + std::to_string(i));
        post->SetAttribute(site::kTitleAttr, "Post number " + std::to_string(i));
        // A post a day from 1998 on, each at its own minute.
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d", 1998 + i / 336,
                      1 + (i / 28) % 12, 1 + i % 28, (i * 7) % 24, i % 60);
        post->SetAttribute(site::kDateAttr, date);
        if (tags) {
            post->SetAttribute(site::kTagsAttr, "topic " + std::to_string(i % 20) + ", topic " +
                                                    std::to_string((i * 7 + 3) % 20));
        }
        post->EnsureChild(site::kDescription)->SetText(PostText(i));
    }
    site.SaveAs(file.string());
}

struct Timing {
    double first = 0, again = 0;
    std::size_t files = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t CountFiles(const fs::path& folder) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') ++files;
    }
    return files;
}

// The seconds `command` takes; exits the benchmark when it fails.
double Run(const std::string& command) {
    const auto start = Clock::now();
    if (std::system((command + " >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Since(start);
}

}  // namespace

int main(int argc, char** argv) {
    int posts = 10000, runs = 3;
    bool withTags = false, keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--posts" && i + 1 < argc) posts = std::atoi(argv[++i]);
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        if (arg == "--tags") withTags = true;
        if (arg == "--keep") keep = true;
    }
    const std::string quillmark = (fs::path(argv[0]).parent_path() / "quillmark").string();
    char pattern[] = "/tmp/blog-bench-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    const std::string env = "env HOME=" + Quote(work.string()) +
                            " XDG_CONFIG_HOME=" + Quote((work / "config").string()) +
                            " XDG_CACHE_HOME=" + Quote((work / "cache").string()) +
                            " XDG_DATA_HOME=" + Quote((work / "data").string()) + " ";

    struct Site {
        const char* name;
        bool lists, tags;
        std::vector<double> first, again;
        std::size_t files = 0;
    };
    std::vector<Site> sites = {{"without lists", false, false, {}, {}},
                               {"with lists", true, false, {}, {}}};
    if (withTags) sites.push_back({"with lists and tags", true, true, {}, {}});
    for (Site& site : sites) {
        WriteSite(work / (std::string(site.name) + ".xml"), posts, site.lists, site.tags);
    }
    // Runs take turns, so that whatever else the machine does falls on all.
    for (int run = 0; run < runs; ++run) {
        for (Site& site : sites) {
            const fs::path out = work / "out";
            fs::remove_all(out);
            const std::string command = env + Quote(quillmark) + " --generate " +
                                        Quote((work / (std::string(site.name) + ".xml")).string()) +
                                        " --output " + Quote(out.string());
            std::system("sync");
            site.first.push_back(Run(command));
            site.again.push_back(Run(command));
            site.files = CountFiles(out);
        }
    }
    if (keep) {
        std::printf("kept in %s\n", work.c_str());
    } else {
        fs::remove_all(work);
    }

    std::printf("%d posts, page size 10, median of %d runs of quillmark --generate\n", posts, runs);
    std::printf("%-22s %8s %10s %16s\n", "site", "files", "first", "nothing changed");
    for (const Site& site : sites) {
        std::printf("%-22s %8zu %9.2fs %15.2fs\n", site.name, site.files, Median(site.first),
                    Median(site.again));
    }
    const double ratio = Median(sites[1].first) / Median(sites[0].first);
    std::printf("with lists / without: %.2fx first, %.2fx nothing changed (goal: at most 1.5x)\n",
                ratio, Median(sites[1].again) / Median(sites[0].again));
    return 0;
}
