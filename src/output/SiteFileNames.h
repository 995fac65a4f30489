#pragma once

// The names of the site's files folder that never go into the output folder
// nor onto a server: the kinds that hold secrets or litter (a version
// control folder and its history, environment files with passwords and
// tokens, the records a desktop leaves in folders, an editor's backups),
// left out without a word but their count; and the names this program
// keeps for itself in the output folder and on a server, which a file of
// the site may not take.

#include <string>
#include <string_view>

// The kind of name (one name, not a path) that is never copied nor
// published, in words for a message; empty when it is not one:
// ".git", ".hg", ".svn", ".env" and ".env.*", ".DS_Store", "Thumbs.db", and
// editor backups ("*~", ".*.swp").
std::string_view NeverPublishedKind(std::string_view name);

// Why a file or folder at path (below the files folder or the output
// folder, names joined by "/", a folder with or without its final "/") may
// not take its name; empty when it may. Taken: the temporary name of a
// file while it is published (".NAME.quillmark-tmp") and that of the safe
// writer (".quillmark-PID-N.tmp") at any depth, and at the top every name
// starting with ".quillmark-" (the lists and records kept in the output
// folder, the list and the lock kept in the server's folder). The words
// follow "which is".
std::string ReservedNameProblem(std::string_view path);

// Refuses to publish a file or folder the output folder's list names when a
// name on its path is of a kind never published or is reserved (a list
// written by an older version of the program may hold one), naming it and
// what to do. shown: the output folder in messages, ending with "/" (or
// empty).
void RefuseUnpublishable(std::string_view path, const std::string& shown);
