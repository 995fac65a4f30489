// Random arrangements of a teammate's commits between our publishes: files
// added, changed and removed (ours among them, a CNAME and a README), our
// record forged, cut short or removed, our message copied onto their
// change; random changes of the site; publishes with and without overwrite,
// the question answered either way, the cache now and then gone (another
// machine). After each publish: every file the teammate committed that we
// did not replace with the user's leave stays byte for byte (or stays
// removed), nothing of ours left behind that the site dropped, and the
// branch only moved forward.
//
// Seeded: QUILLMARK_SEED=N runs one seed again; the seed is printed with
// any failure.

#include <git2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>

#include "GitLibrary.h"
#include "GitPublishFixture.h"

namespace fs = std::filesystem;

namespace {

using TFiles = std::map<std::string, std::string>;  // path: bytes

class TGitPublishProperty : public TGitPublishTest {
protected:
    void TearDown() override {
        Repository.reset();
        TGitPublishTest::TearDown();
    }
    git_repository* Repo() {
        if (!Repository) {
            git_repository* opened = nullptr;
            EXPECT_EQ(git_repository_open_bare(&opened, Remote.c_str()), 0);
            Repository.reset(opened);
        }
        return Repository.get();
    }
    std::optional<git_oid> TipId() {
        git_oid id;
        if (git_reference_name_to_id(&id, Repo(), ("refs/heads/" + Branch).c_str()) != 0) {
            return std::nullopt;
        }
        return id;
    }
    // The branch's files with their bytes.
    TFiles BranchFiles() {
        TFiles files;
        const std::optional<git_oid> tip = TipId();
        if (!tip) return files;
        git_commit* commit = nullptr;
        git_tree* tree = nullptr;
        EXPECT_EQ(git_commit_lookup(&commit, Repo(), &*tip), 0);
        EXPECT_EQ(git_commit_tree(&tree, commit), 0);
        struct TWalk {
            git_repository* Repository;
            TFiles* Files;
        } walk{Repo(), &files};
        git_tree_walk(tree, GIT_TREEWALK_PRE, [](const char* root, const git_tree_entry* entry,
                                                 void* payload) {
            if (git_tree_entry_type(entry) != GIT_OBJECT_BLOB) return 0;
            auto* into = static_cast<TWalk*>(payload);
            git_blob* blob = nullptr;
            git_blob_lookup(&blob, into->Repository, git_tree_entry_id(entry));
            (*into->Files)[std::string(root) + git_tree_entry_name(entry)] =
                std::string(static_cast<const char*>(git_blob_rawcontent(blob)),
                            static_cast<std::size_t>(git_blob_rawsize(blob)));
            git_blob_free(blob);
            return 0;
        }, &walk);
        git_tree_free(tree);
        git_commit_free(commit);
        return files;
    }
    std::string LastMessage() {
        const std::optional<git_oid> tip = TipId();
        git_commit* commit = nullptr;
        EXPECT_EQ(git_commit_lookup(&commit, Repo(), &*tip), 0);
        std::string message = git_commit_message(commit);
        git_commit_free(commit);
        return message;
    }
    // The teammate's commit on the branch: files written or removed, by
    // libgit2's index (the publish's own code is not used for it).
    void TeammateCommit(const std::map<std::string, std::optional<std::string>>& changes,
                        const std::string& message) {
        git_index* index = nullptr;
        ASSERT_EQ(git_index_new(&index), 0);
        const std::optional<git_oid> tip = TipId();
        git_commit* parent = nullptr;
        if (tip) {
            git_tree* tree = nullptr;
            ASSERT_EQ(git_commit_lookup(&parent, Repo(), &*tip), 0);
            ASSERT_EQ(git_commit_tree(&tree, parent), 0);
            ASSERT_EQ(git_index_read_tree(index, tree), 0);
            git_tree_free(tree);
        }
        for (const auto& [path, bytes] : changes) {
            if (!bytes) {
                git_index_remove_bypath(index, path.c_str());
                continue;
            }
            // A file where a folder stands, or inside a file, takes its place.
            git_index_remove_directory(index, path.c_str(), 0);
            for (std::size_t slash = path.find('/'); slash != std::string::npos;
                 slash = path.find('/', slash + 1)) {
                git_index_remove_bypath(index, path.substr(0, slash).c_str());
            }
            git_index_entry entry{};
            entry.mode = GIT_FILEMODE_BLOB;
            entry.path = path.c_str();
            ASSERT_EQ(git_blob_create_from_buffer(&entry.id, Repo(), bytes->data(), bytes->size()), 0);
            ASSERT_EQ(git_index_add(index, &entry), 0) << GitMessage();
        }
        git_oid treeId, commitId;
        ASSERT_EQ(git_index_write_tree_to(&treeId, index, Repo()), 0) << GitMessage();
        git_tree* tree = nullptr;
        ASSERT_EQ(git_tree_lookup(&tree, Repo(), &treeId), 0);
        git_signature* other = nullptr;
        git_signature_now(&other, "Other", "other@example.org");
        const git_commit* parents[] = {parent};
        ASSERT_EQ(git_commit_create(&commitId, Repo(), ("refs/heads/" + Branch).c_str(), other,
                                    other, nullptr, message.c_str(), tree, parent ? 1 : 0, parents),
                  0)
            << GitMessage();
        git_signature_free(other);
        git_tree_free(tree);
        git_commit_free(parent);
        git_index_free(index);
    }

    TGitRepository Repository;
};

const char* const kSitePaths[] = {"index.html", "a.html",        "b.html",  "dir/c.html",
                                  "dir/d.html", "deep/e/f.html", "blog",    "blog/g.html",
                                  "CNAME"};
const char* const kTheirPaths[] = {"README.md", "CNAME", "notes.txt", "dir/theirs.html",
                                   "blog", "a.html", "deep/e"};

TEST_F(TGitPublishProperty, ATeammatesCommitsSurviveOurPublishes) {
    const char* given = std::getenv("QUILLMARK_SEED");
    std::vector<unsigned> seeds;
    if (given) {
        seeds.push_back(static_cast<unsigned>(std::strtoul(given, nullptr, 10)));
    } else {
        std::random_device device;
        for (int i = 0; i < 3; ++i) seeds.push_back(device());
    }
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("QUILLMARK_SEED=" + std::to_string(seed));
        std::mt19937 random(seed);
        const auto chance = [&](int percent) {
            return std::uniform_int_distribution<int>(0, 99)(random) < percent;
        };
        const auto pick = [&](auto& list) {
            return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)];
        };
        Branch = "b" + std::to_string(seed);
        Repository.reset();
        fs::remove_all(Cache);
        for (const auto& [path, text] : TFiles(Site)) Drop(path);
        // What the teammate last left at a path (none: removed), which no
        // publish may change without the user's leave.
        std::map<std::string, std::optional<std::string>> theirs;
        // The paths they touched since the site's file was last there: a
        // file of the site there may be kept out.
        std::set<std::string> touched;
        int version = 0;

        for (int round = 0; round < 20 && !HasFailure(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // The site changes.
            for (const char* path : kSitePaths) {
                if (!chance(30)) continue;
                if (Site.count(path) && chance(30)) {
                    Drop(path);
                    continue;
                }
                // A file and a folder of one name cannot both be the site's.
                const std::string name = path;
                bool clash = false;
                for (const auto& [other, text] : Site) {
                    clash = clash || other.starts_with(name + "/") || name.starts_with(other + "/");
                }
                if (clash) continue;
                // A folder a dropped file left behind.
                if (fs::is_directory(Path("out/" + name))) fs::remove_all(Path("out/" + name));
                Put(path, name + " v" + std::to_string(++version));
            }
            // The teammate commits.
            if (round > 0 && chance(60)) {
                std::map<std::string, std::optional<std::string>> changes;
                const TFiles branch = BranchFiles();
                std::string message = "Edited by hand";
                for (int step = std::uniform_int_distribution<int>(1, 3)(random); step > 0; --step) {
                    const int what = std::uniform_int_distribution<int>(0, 9)(random);
                    if (what <= 2) {
                        changes[pick(kTheirPaths)] = "theirs v" + std::to_string(++version);
                    } else if (what <= 5 && !branch.empty()) {
                        // Change or remove any file there, ours among them.
                        auto at = branch.begin();
                        std::advance(at, std::uniform_int_distribution<std::size_t>(
                                             0, branch.size() - 1)(random));
                        if (at->first == ".quillmark-published") continue;
                        changes[at->first] = chance(50) ? std::optional<std::string>()
                                                        : "changed v" + std::to_string(++version);
                    } else if (what <= 7 && branch.count(".quillmark-published")) {
                        // The record forged: an entry for one of their files, cut
                        // short, or gone.
                        std::string record = branch.at(".quillmark-published");
                        const int how = std::uniform_int_distribution<int>(0, 2)(random);
                        if (how == 0 && !theirs.empty()) {
                            const auto& [path, bytes] = *theirs.begin();
                            git_oid id;
                            if (bytes) git_odb_hash(&id, bytes->data(), bytes->size(), GIT_OBJECT_BLOB);
                            if (bytes) record += "F " + GitId(id) + " " + path + '\0';
                            changes[".quillmark-published"] = record;
                        } else if (how == 1 && record.size() > 2) {
                            changes[".quillmark-published"] = record.substr(0, record.size() / 2);
                        } else {
                            changes[".quillmark-published"] = std::nullopt;
                        }
                    } else if (branch.count(".quillmark-published")) {
                        message = LastMessage();  // our message, trailer and all
                    }
                }
                if (!changes.empty()) {
                    TeammateCommit(changes, message);
                    const TFiles after = BranchFiles();
                    // What they wrote is theirs; what they removed of ours
                    // (by name, or by writing a file over its folder) stays
                    // removed while the site has it; what they removed of
                    // their own is nobody's.
                    for (const auto& [path, bytes] : changes) touched.insert(path);
                    for (const auto& [path, bytes] : branch) {
                        if (path == ".quillmark-published" || after.count(path)) continue;
                        touched.insert(path);
                        if (theirs.count(path)) {
                            theirs.erase(path);
                        } else {
                            theirs[path] = std::nullopt;
                        }
                    }
                    for (const auto& [path, bytes] : changes) {
                        const auto now = after.find(path);
                        if (path != ".quillmark-published" && now != after.end()) {
                            theirs[path] = now->second;
                        }
                    }
                }
            }

            // We publish.
            if (chance(15)) fs::remove_all(Cache);
            const bool overwrite = chance(20);
            const bool answer = chance(50);
            std::vector<std::string> asked;
            TGitPublishJob job = Job();
            job.Overwrite = overwrite;
            job.Confirm = [&](const std::vector<std::string>& files) {
                asked = files;
                return answer;
            };
            const std::optional<git_oid> before = TipId();
            std::string failure;
            try {
                PublishToGit(job);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            Repository.reset();
            const std::optional<git_oid> after = TipId();
            // Only ever forward.
            if (before && after && !git_oid_equal(&*before, &*after)) {
                EXPECT_EQ(git_graph_descendant_of(Repo(), &*after, &*before), 1);
            }
            for (const std::string& path : asked) {
                EXPECT_TRUE(theirs.count(path)) << path << " is ours, yet was asked about";
            }
            if (!failure.empty()) {
                EXPECT_TRUE(failure.starts_with("Nothing was published: ")) << failure;
                EXPECT_FALSE(answer) << failure;
                EXPECT_TRUE(before && after && git_oid_equal(&*before, &*after));
                continue;
            }
            const TFiles branch = BranchFiles();
            const std::set<std::string> allowed(asked.begin(), asked.end());
            for (auto it = theirs.begin(); it != theirs.end();) {
                const auto& [path, bytes] = *it;
                const auto now = branch.find(path);
                const std::optional<std::string> there =
                    now == branch.end() ? std::nullopt : std::optional<std::string>(now->second);
                if (there != bytes) {
                    EXPECT_TRUE(overwrite || (answer && allowed.count(path)))
                        << path << " of theirs was changed";
                    it = theirs.erase(it);
                    continue;
                }
                // What they left is what the site has: ours as well now.
                // What they removed that the site no longer has is nobody's.
                const auto mine = Site.find(path);
                if ((mine != Site.end() && bytes == mine->second) ||
                    (!bytes && (overwrite || mine == Site.end()))) {
                    it = theirs.erase(it);
                    continue;
                }
                ++it;
            }
            for (const auto& [path, bytes] : branch) {
                if (path == ".quillmark-published" || theirs.count(path)) continue;
                // Ours: as the site has it, or removed with it.
                const auto mine = Site.find(path);
                EXPECT_TRUE(mine != Site.end() && mine->second == bytes)
                    << path << " of ours is left as " << bytes;
            }
            for (const auto& [path, bytes] : Site) {
                const auto now = branch.find(path);
                if (now != branch.end() && now->second == bytes) {
                    touched.erase(path);
                } else {
                    EXPECT_TRUE(touched.count(path)) << path << " of the site is not published";
                }
            }
        }
    }
}

}  // namespace
