#pragma once

// The vocabulary of the site file: element and attribute names, the fixed
// values, the paths the program walks, and the text of a new site.

#include <string_view>

namespace site {

// Elements.
inline constexpr std::string_view kQuillmark = "quillmark";
inline constexpr std::string_view kConfig = "config";
inline constexpr std::string_view kTemplate = "template";
inline constexpr std::string_view kSite = "site";
inline constexpr std::string_view kFolder = "folder";
inline constexpr std::string_view kPage = "page";
inline constexpr std::string_view kDescription = "description";
inline constexpr std::string_view kNotes = "notes";
inline constexpr std::string_view kLinks = "links";
inline constexpr std::string_view kLink = "link";
inline constexpr std::string_view kBullets = "bullets";
inline constexpr std::string_view kBullet = "bullet";
inline constexpr std::string_view kForm = "form";
inline constexpr std::string_view kFields = "fields";
inline constexpr std::string_view kField = "field";
inline constexpr std::string_view kButtons = "buttons";
inline constexpr std::string_view kButton = "button";
// A place the site is published to, in config.
inline constexpr std::string_view kPublish = "publish";

// Attributes.
inline constexpr std::string_view kMenuStyleAttr = "menustyle";        // config/template
inline constexpr std::string_view kCustomFieldsAttr = "customfields";  // config/template
inline constexpr std::string_view kOutputAttr = "output";              // config
inline constexpr std::string_view kAssetsAttr = "assets";              // config
inline constexpr std::string_view kMenuLabelsAttr = "menulabels";      // config
inline constexpr std::string_view kUrlAttr = "url";                    // config
// "yes": the output folder is the web root (the root folder's pages and
// folders go straight into it); else they go below a folder of its name.
inline constexpr std::string_view kWebRootAttr = "webroot";            // config
// What tells the site's files from other sites' on a server (see SiteId.h).
inline constexpr std::string_view kSiteIdAttr = "siteid";              // config
inline constexpr std::string_view kIdAttr = "id";                      // folder, page, publish
inline constexpr std::string_view kToAttr = "to";                      // publish
inline constexpr std::string_view kBranchAttr = "branch";              // publish
inline constexpr std::string_view kHomePageAttr = "homepage";          // root folder
inline constexpr std::string_view kTitleAttr = "title";                // page
inline constexpr std::string_view kProcessAttr = "process";            // page
inline constexpr std::string_view kFormatAttr = "format";              // page
inline constexpr std::string_view kHrefAttr = "href";                  // link, bullet, button
inline constexpr std::string_view kNameAttr = "name";                  // field
inline constexpr std::string_view kTypeAttr = "type";                  // field
inline constexpr std::string_view kOptionsAttr = "options";            // field
// Page attributes holding ";" lists of page ids.
inline constexpr std::string_view kLinksAttr = "links";
inline constexpr std::string_view kButtonsAttr = "buttons";
inline constexpr std::string_view kBulletsAttr = "bullets";
// Dated posts and the lists and feeds of them.
inline constexpr std::string_view kDateAttr = "date";              // page
inline constexpr std::string_view kSummaryAttr = "summary";        // page
inline constexpr std::string_view kTagsAttr = "tags";              // page
inline constexpr std::string_view kListAttr = "list";              // folder
inline constexpr std::string_view kFeedAttr = "feed";              // folder
inline constexpr std::string_view kDateFormatAttr = "dateformat";  // config
inline constexpr std::string_view kPageSizeAttr = "pagesize";      // config
inline constexpr std::string_view kLangAttr = "lang";              // config

// Values.
inline constexpr std::string_view kVertical = "vertical";
inline constexpr std::string_view kHorizontal = "horizontal";
inline constexpr std::string_view kYes = "yes";
inline constexpr std::string_view kNo = "no";
inline constexpr std::string_view kRootFolderId = "site";
// menulabels: menus, bullets and buttons show the target pages' titles.
inline constexpr std::string_view kTitleLabels = "title";
// The format of a page whose text is Markdown; any other is HTML.
inline constexpr std::string_view kMarkdown = "markdown";
// folder/@list: the folder's pages are dated posts, listed newest first.
inline constexpr std::string_view kListByDate = "date";

// Form field types, in the order the field editor lists them.
inline constexpr std::string_view kFieldTypes[] = {"checkbox", "password", "radio",
                                                   "select",   "text",     "textarea"};
inline constexpr std::string_view kDefaultFieldType = "text";

// Paths below the root element.
inline constexpr std::string_view kTemplatePath = "config/template";
inline constexpr std::string_view kRootFolderPath = "site/folder";

// Separator of the ";" lists (custom fields, options, id lists).
inline constexpr std::string_view kListSeparator = ";";

// The text every new site starts from: UTF-8, so that every character is
// stored as itself; the output folder is the web root; its first page is
// its home page.
inline constexpr std::string_view kSkeleton =
    "<?xml version='1.0' encoding='UTF-8'?>\r\n"
    "<quillmark>\r\n"
    "<config assets='assets' webroot='yes'><template></template></config>\r\n"
    "<site>\r\n"
    "<folder id='site' homepage='index'><page id='index' title='Home'></page></folder>\r\n"
    "</site>\r\n"
    "</quillmark>";

inline constexpr std::string_view kMissingRootFolder = "Missing quillmark/site/folder tag.";

}  // namespace site
