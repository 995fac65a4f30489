#pragma once

// The site's id: what tells one site's files from another's in a folder on a
// server that several sites publish into, where the site file's path means
// nothing. It is kept in the site file, as its config element's siteid
// attribute (32 lower-case hexadecimal digits of random bits), and made when
// the site is first published into a folder. It goes wherever the site file
// goes (moved, renamed, opened on another machine, checked out of version
// control), so that the site stays itself on the server; a copy of the site
// file made to start another site keeps it too, and is the same site to the
// server until its siteid attribute is removed (its next publish then gives
// it a new one).
//
// The id counts for nothing in generation: a site file that gains one
// generates the same bytes as before.

#include <string>
#include <string_view>

#include "SiteDocument.h"

// True for an id of the form NewSiteId makes.
bool IsSiteId(std::string_view text);
// A new id: 128 bits from the system's random source.
std::string NewSiteId();
// bytes bytes from the system's random source, in lower-case hexadecimal.
std::string RandomHex(std::size_t bytes);
// True for text of the form RandomHex(bytes) gives.
bool IsRandomHex(std::string_view text, std::size_t bytes);

// The id the site's config element holds, as it is (empty when none).
std::string SiteIdOf(const TSiteDocument& site);
// Why the site's id cannot be used ("The site id ... is not one Quillmark
// made ..."); empty when it can, or when the site has none.
std::string SiteIdProblem(const TSiteDocument& site);

// The site's id, given to a site that has none first: into its file at
// once when the file is still what the document was read from (only the
// config element's start tag gains the attribute; with nothing else
// unsaved, the document is written whole where that tag cannot be found),
// and into the document without an undo step of its own, so that no undo
// takes it away again. A site without a file, or whose file changed on
// disk, has it in the document alone, which then counts as changed: its
// next save keeps it. Raises EmekError for an id that cannot be used.
std::string EnsureSiteId(TSiteDocument& site);

// The bytes of a site file with the siteid attribute added at the end of
// its config element's start tag, everything else as it was; empty when
// the file does not begin with its config element as the program writes
// it (then the document must be written whole instead).
std::string SiteFileWithId(std::string_view bytes, std::string_view id);
