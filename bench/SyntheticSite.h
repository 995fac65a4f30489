#pragma once

#include <string>

// The text of a synthetic site file for benchmarks: pages in folders of 100,
// each page with ten links, five bullets and about 2 KB of HTML in CDATA,
// written by the program's own writer.
std::string SyntheticSiteText(int pages);
