#pragma once

// Reads an Atom feed with a feed reader (Debian's python3-feedparser) and
// tells what it found, a line for each thing: whether it found a fault
// ("bozo"), the feed's title, time and id, its links, and each entry's
// title, link, id and time with its summary and content.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mekStrings.h"

// Whether the reader is there.
inline bool HaveFeedReader() {
    return std::system("/usr/bin/python3 -c 'import feedparser' >/dev/null 2>&1") == 0;
}

// What the reader finds in the feed at feedPath; script is written beside it.
inline std::string ReadFeed(const std::string& feedPath, const std::string& script) {
    StringToFile(script,
                 "import sys, feedparser\n"
                 "d = feedparser.parse(sys.argv[1])\n"
                 "print('bozo', d.bozo, d.get('bozo_exception', ''))\n"
                 "print('feed', d.feed.title, d.feed.updated, d.feed.id)\n"
                 "for l in d.feed.links: print('link', l.rel, l.href)\n"
                 "for e in d.entries:\n"
                 "    print('entry', e.title, e.link, e.id, e.updated)\n"
                 "    print('  summary', e.get('summary', '-'))\n"
                 "    print('  content', e.content[0].value if 'content' in e else '-')\n");
    const std::string command =
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 '" + script + "' '" + feedPath + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot run " + command;
    std::string output;
    char buffer[4096];
    while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    if (pclose(pipe) != 0) output += "(the reader failed)";
    return output;
}
