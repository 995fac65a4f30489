// The preview with the real engine: links, navigation buttons and forms lead
// to pages of the site, the status bar follows the pointer, a new rendering
// of the same page goes in place, the page neither navigates nor fetches
// anything by itself.

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include "PreviewView.h"
#include "SiteTreeView.h"
#include "WindowFixture.h"
#include "mekStrings.h"

namespace {

using TPreview = TWindowTest;

// QUILLMARK_SOURCE_DIR has to be a string literal, since the compiler joins it with the path that
// follows it.
const char* const kDemo = QUILLMARK_SOURCE_DIR "/examples/demo/demo.xml";

// The shortest way through the preview: a click in the engine, the page it names selected in the
// tree, and that page rendered. The tests below build on these same steps.
TEST_F(TPreview, MenuLinkSelectsItsPageEvenInAnotherFolder) {
    Start(kDemo);
    ShowPage("index");
    ClickPreview(Center("a.link[href='about/story.html']"));
    // The engine handles the click in its own process, so the selection changes some time after
    // ClickPreview returns and has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->SelectedNode() == window->Tree().FindFirstPage("story"); }, 10000));
    // The selection can change before the new page is on show, so the page is waited for
    // separately.
    ASSERT_TRUE(WaitShown());
    EXPECT_NE(window->Viewer()->Html().find("<title>Our story</title>"), std::string::npos);
    prompts->Confirms = {false};
}

// The pages generation adds for lists show in the preview, and their links
// lead on: a folder's further list page, back to its index page, a tag's
// page, and from there to a post.
TEST_F(TPreview, ListAndTagPagesShowAndTheirLinksLeadOn) {
    // Eleven posts fill one list page of ten, newest first, and leave Post 1 alone on a second
    // page. The day is padded with a zero to make a date such as 2026-01-01, and Post 11 is the
    // one page with a tag.
    std::string posts = "<folder id='news' list='date'><page id='index' title='News'/>";
    for (int i = 1; i <= 11; ++i) {
        const std::string n = std::to_string(i);
        posts += "<page id='p" + n + "' title='Post " + n + "' date='2026-01-" +
                 (i < 10 ? "0" : "") + n + "'" + (i == 11 ? " tags='Bread'" : "") + "/>";
    }
    posts += "</folder><page id='index' title='Home'/>";
    const QString file = WriteSite("s.xml", posts,
                                   "<h1>[page.title]</h1>[pagelist]<p>[newer] [older]</p>"
                                   "<p class='tags'>[tags]</p>");
    Start(file);
    TSiteTree& tree = window->Tree();
    const TSiteTree::Node* index = tree.FindFirstPage("index");
    // Two pages have the id "index". The folder stands first in the site, so the search by id
    // gives its page and not the home page.
    ASSERT_EQ(tree.NodePath(index), "site/news/index");
    ShowPage("index");
    // The closing tag is part of the text searched for, so that ">Post 1</a>" does not match Post
    // 11.
    EXPECT_NE(window->Viewer()->Html().find(">Post 11</a>"), std::string::npos);

    // Clicks the link and waits until the preview shows a text holding
    // shows.
    auto follow = [&](const char* selector, const char* shows) {
        // Waits first for the text in the HTML the viewer holds and then for the engine to show
        // it. Without the second wait the next link would be measured on the page before.
        ClickPreview(Center(selector));
        return QTest::qWaitFor(
                   [&] {
                       return window->Viewer()->Html().find(shows) != std::string::npos;
                   },
                   10000) &&
               WaitShown();
    };
    ASSERT_TRUE(follow("a[rel=next]", ">Post 1</a>"));
    // The further page holds the remaining post alone, so the newest one must be gone from it.
    EXPECT_EQ(window->Viewer()->Html().find(">Post 11</a>"), std::string::npos);
    EXPECT_EQ(window->SelectedNode(), index) << "the list's page shows for its index page";
    // Changes show on the list's page as they would on the index page.
    window->PreviewNode(window->SelectedNode());
    // Rendering the selected node anew has to stay on the further list page and not fall back to
    // the first one.
    ASSERT_TRUE(WaitShown());
    EXPECT_NE(window->Viewer()->Html().find(">Post 1</a>"), std::string::npos);

    ASSERT_TRUE(follow("a[rel=prev]", ">Post 11</a>"));
    ShowPage("p11");
    ASSERT_TRUE(follow("a[rel=tag]", "<h1>Bread</h1>"));
    // The tag's page lists a single post, so the first link in its list leads to p11.
    ASSERT_TRUE(follow("li a", "<h1>Post 11</h1>"));
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("p11"));
    prompts->Confirms = {false};
}

// Four kinds of link written by hand: a page named in another case, an anchor, an outside address
// that matches no page, and an outside address whose last step does.
TEST_F(TPreview, HandWrittenLinksAnchorsAndOutsideAddresses) {
    const QString file =
        WriteSite("s.xml",
                  "<page id='a'><description><![CDATA[<a id='team' href='Team.HTML'>t</a> "
                  "<a id='anchor' href='#top'>#</a> <a id='out' "
                  "href='https://example.org/nothing.html'>o</a> "
                  "<a id='outb' href='https://example.org/b.html'>b</a>]]></description></page>"
                  "<page id='Team'/><page id='b'/><page id='team'/>");
    Start(file);
    TSiteTree& tree = window->Tree();
    // Waits a fixed time instead of for a condition, because two of the four clicks are meant to
    // change nothing. Each round starts from page a again.
    auto clickAndSettle = [&](const char* id) {
        ShowPage("a");
        ClickPreview(Center(QString("#") + id));
        QTest::qWait(300);
    };
    clickAndSettle("team");
    // The ending may be written as ".HTML", but the id before it is matched exactly; ignoring its
    // case could lead to the page "team" instead.
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("Team")) << "the id keeps its case";
    clickAndSettle("anchor");
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("a"));
    EXPECT_EQ(Js("window.scrollY").toInt(), 0) << "the view does not move";
    clickAndSettle("out");
    // No page has the id "nothing", so the click leaves the selection where it was.
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("a"));
    clickAndSettle("outb");
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("b")) << "its last step names a page";
    prompts->Confirms = {false};
}

// An area of an image map is no a element, so a link under the pointer has to be recognised for it
// as well, both for the status bar and for the click.
TEST_F(TPreview, AnImageMapAreaIsALink) {
    const QString file = WriteSite(
        "s.xml",
        "<page id='a'><description><![CDATA[<img id='map' usemap='#m' "
        "style='display:block;width:200px;height:100px'><map name='m'><area shape='rect' "
        "coords='0,0,200,100' href='b.html'></map>]]></description></page><page id='b'/>");
    Start(file);
    ShowPage("a");
    // Set up before the click, so that it records any navigation the view refuses from here on.
    QSignalSpy refused(window->Viewer(), &TPreviewView::Refused);
    // The area covers the whole image of 200 by 100, so the image's centre lies inside it.
    MovePreviewMouse(Center("#map"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->statusBar()->currentMessage() == "b.html"; }, 10000));
    ClickPreview(Center("#map"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->SelectedNode() == window->Tree().FindFirstPage("b"); }, 10000));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(refused.count(), 0) << "the view itself did not try to follow the area";
    EXPECT_EQ(window->Viewer()->url().path(), "/site/b.html") << "where its file will be";
    // The address carries the serial of the rendering as its query, so two renderings of one page
    // have different addresses.
    EXPECT_EQ(window->Viewer()->url().query(), QString::number(window->Viewer()->Serial()));
    prompts->Confirms = {false};
}

// Follows a form value from the keyboard to the next page: typed in the engine, collected when the
// button is clicked, held in the renderer's SubmittedValues and written into the page rendered
// next.
TEST_F(TPreview, NavigationButtonCarriesTheFormToTheNextPage) {
    Start(kDemo);
    ShowPage("contact");
    ClickPreview(Center("input[name='Name']"));
    // The view's focus proxy is the engine's own widget, and that is what takes the keys.
    QTest::keyClicks(window->Viewer()->focusProxy(), "Ann");
    // The keys reach the page with a delay. The value has to be there before the button is
    // clicked, or the form would be read without it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Js("document.querySelector(\"input[name='Name']\").value").toString() == "Ann";
        },
        5000));

    ClickPreview(Center("input[value='Thank you']"));  // the demo's buttons show titles
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->SelectedNode() == window->Tree().FindFirstPage("thanks"); }, 10000));
    ASSERT_TRUE(WaitShown());
    const std::string& html = window->Viewer()->Html();
    EXPECT_NE(html.find("Form Results"), std::string::npos);
    EXPECT_NE(html.find("<tr><td class='grid'>Name</td><td class='grid'>Ann&nbsp;</td></tr>"),
              std::string::npos);
    // Showing the results uses the values up, which is why the page shown after this one has no
    // results.
    EXPECT_TRUE(window->Renderer().SubmittedValues.empty());

    ShowPage("faq");
    EXPECT_EQ(window->Viewer()->Html().find("Form Results"), std::string::npos);
    prompts->Confirms = {false};
}

// A form sent without a target page leaves the selection alone, and its values stay in the
// renderer until another page is rendered. The template has [formresults] on every page, so page c
// can show them.
TEST_F(TPreview, ValuesWaitWhenNoPageMatches) {
    const QString file =
        WriteSite("s.xml",
                  "<page id='a'><form><fields><field name='q' type='text'/></fields>"
                  "<buttons><button href='b'/></buttons></form></page><page id='b'/><page id='c'/>",
                  "[content][form][formresults]");
    Start(file);
    ShowPage("a");
    // Enter in the one text field: the form submits itself, with no action.
    ClickPreview(Center("input[name='q']"));
    QTest::keyClicks(window->Viewer()->focusProxy(), "x");
    // In a form with a single text field, HTML submits the form on Enter even when no button is
    // pressed.
    QTest::keyClick(window->Viewer()->focusProxy(), Qt::Key_Return);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !window->Renderer().SubmittedValues.empty(); }, 10000));
    EXPECT_EQ(window->Renderer().SubmittedValues, TStringList{"q=x"});
    EXPECT_EQ(window->SelectedNode(), window->Tree().FindFirstPage("a"));

    ShowPage("c");
    EXPECT_NE(window->Viewer()->Html().find("<td class='grid'>q</td>"), std::string::npos);
    prompts->Confirms = {false};
}

TEST_F(TPreview, StatusBarShowsTheLinkUnderThePointer) {
    Start(kDemo);
    ShowPage("index");
    MovePreviewMouse(Center("a.link[href='about/story.html']"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->statusBar()->currentMessage() == "about/story.html"; }, 10000));
    // The heading is no link, so moving there has to clear the text and not leave the last address
    // standing.
    MovePreviewMouse(Center("h1"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->statusBar()->currentMessage().isEmpty(); }, 10000));
    prompts->Confirms = {false};
}

// Renders the same node twice with a longer text and checks that the scroll position survives,
// then shows another node, which must start at the top. The page is 5000 pixels tall so that there
// is room to scroll.
TEST_F(TPreview, ANewRenderingOfTheSamePageGoesInPlace) {
    const std::string tall = "<div style='height:5000px'>top</div><p id='end'>end</p>";
    const QString file = WriteSite("s.xml", "<page id='a'><description><![CDATA[" + tall +
                                                "]]></description></page><page id='b'/>");
    Start(file);
    ShowPage("a");
    Js("window.scrollTo(0, 3000)");
    // The scroll has to have taken effect before the new rendering, or the check for 3000 below
    // would prove nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Js("window.scrollY").toInt() == 3000; }, 5000));
    Js("document.body.setAttribute('data-mark', 'same document')");

    TSiteTree::Node* a = window->Tree().FindFirstPage("a");
    a->FindChild("description")->SetText(tall + "<p id='added'>added</p>");
    // PreviewNode is called by hand because the text was set directly on the node.
    window->PreviewNode(a);
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(Js("document.getElementById('added').textContent").toString(), "added");
    EXPECT_EQ(Js("window.scrollY").toInt(), 3000) << "the scroll position stays";

    ShowPage("b");
    EXPECT_EQ(Js("document.getElementById('added')").isNull(), true);
    EXPECT_EQ(Js("window.scrollY").toInt(), 0) << "another node loads afresh";
    prompts->Confirms = {false};
}

// Three pages that ask to go elsewhere by a refresh: to an outside address, to a page of the site
// and to themselves. Each must be refused, with the address reported through the Refused signal,
// and the page must still take changes in place.
TEST_F(TPreview, ARefreshThePageAsksForChangesNothing) {
    struct Case {
        const char* id;
        const char* content;
        const char* refusedUrl;  // empty: the page itself
    };
    const Case cases[] = {
        {"out", "1;url=https://example.org/", "https://example.org/"},
        {"index", "0;url=index.html", "quillpreview:/site/index.html"},
        {"self", "0", ""},
    };
    std::string pages;
    for (const Case& c : cases) {
        pages += std::string("<page id='") + c.id +
                 "'><description><![CDATA[<meta http-equiv='refresh' content='" + c.content +
                 "'><p>before</p>]]></description></page>";
    }
    Start(WriteSite("s.xml", pages));
    TPreviewView* viewer = window->Viewer();
    int loads = 0;
    // Adds 1 for a load that succeeds and 0 for one that fails, so the count moves just when a
    // page was really loaded.
    QObject::connect(viewer->page(), &QWebEnginePage::loadFinished, [&](bool ok) { loads += ok; });
    QSignalSpy refused(viewer, &TPreviewView::Refused);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ShowPage(c.id);
        // Read after the page is shown, since its address holds the serial of that rendering and
        // cannot be written into the table.
        const QUrl page = viewer->url();
        const int loadsBefore = loads;
        refused.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 10000));
        // An empty entry stands for the page's own address, read above.
        EXPECT_EQ(refused.first().first().toUrl(), *c.refusedUrl ? QUrl(c.refusedUrl) : page);

        // The page stays, and a new rendering still goes in place.
        TSiteTree::Node* node = window->Tree().FindFirstPage(c.id);
        TmekXMLNode2* description = node->FindChild("description");
        description->SetText(description->Text() + "<p id='after'>after</p>");
        window->PreviewNode(node);
        ASSERT_TRUE(WaitShown());
        EXPECT_EQ(Js("document.getElementById('after').textContent").toString(), "after");
        EXPECT_EQ(viewer->url(), page);
        // The new paragraph arrived without another load, so it was put into the page already
        // there.
        EXPECT_EQ(loads, loadsBefore);
    }
    prompts->Confirms = {false};
}

// A change can reach the page in two ways: the one text node changes, or the page's content is
// patched from the new source. The test walks through the cases that decide between them and
// checks the text after each.
TEST_F(TPreview, ATypedCharacterChangesOnlyItsTextNode) {
    // A character outside the first plane before the typing, so that the
    // offsets both sides count agree; a run that only the source tells apart
    // ("a&#98;c" is "abc" on the page).
    const std::string rest = "<p id='b'>same</p><p id='c'>same</p><p id='f'>abc</p>";
    // The character in front of "alpha" takes four bytes in UTF-8 but two units in the page's
    // strings, and the page reads the line break \r\n as one \n. Offsets counted differently on
    // the two sides would put a change in the wrong place.
    const std::string text = "<p id='e'>a&#98;c</p><p id='a'>\xF0\x9F\x8D\x9E alpha\r\nbeta</p>";
    // The file is written out by hand because this site has to declare UTF-8 as its encoding.
    const QString file = File("s.xml");
    StringToFile(QFile::encodeName(file).toStdString(),
                 "<?xml version='1.0' encoding='UTF-8'?><quillmark><config><template><![CDATA["
                 "<html><body>[content]</body></html>]]></template></config><site><folder "
                 "id='site'><page id='p'><description><![CDATA[" +
                     text + rest + "]]></description></page></folder></site></quillmark>");
    Start(file);
    ShowPage("p");
    TSiteTree::Node* page = window->Tree().FindFirstPage("p");
    TmekXMLNode2* description = page->FindChild("description");
    auto render = [&](const std::string& html) {
        description->SetText(html);
        window->PreviewNode(page);
        ASSERT_TRUE(WaitShown());
    };
    // The mark is set by script and does not stand in the source. Patching the body from the
    // source removes it, while a change to a single text node leaves it, so a missing mark means
    // that the page was patched.
    auto mark = [&] { Js("document.body.setAttribute('data-mark', 'kept')"); };
    auto patched = [&] { return Js("document.body.getAttribute('data-mark')").isNull(); };
    auto textOf = [&](const char* id) {
        return Js(QString("document.getElementById('%1').textContent").arg(id)).toString();
    };

    // A change inside one run of text, even the first after the page loaded:
    // that node alone changes.
    mark();
    render("<p id='e'>a&#98;c</p><p id='a'>\xF0\x9F\x8D\x9E alpha\r\nbetas</p>" + rest);
    EXPECT_EQ(textOf("a"), QString::fromUtf8("\xF0\x9F\x8D\x9E alpha\nbetas"));
    EXPECT_FALSE(patched());

    // Unique in the source, twice on the page: the whole text is asked for
    // and patched in.
    std::string typed =
        "<p id='e'>a&#98;c</p><p id='a'>\xF0\x9F\x8D\x9E alpha\r\nbetas</p>"
        "<p id='b'>same</p><p id='c'>same</p><p id='f'>abcd</p>";
    // "abc" stands once in the source, as the first paragraph is written a&#98;c, but twice on the
    // page. Changing the text by its content alone could hit paragraph e instead of f.
    render(typed);
    EXPECT_EQ(textOf("e"), "abc");
    EXPECT_EQ(textOf("f"), "abcd");
    EXPECT_TRUE(patched());

    // With the whole text held, changes of runs keep it current: a change of
    // markup after them patches in the right text.
    mark();
    // Two changes of text follow one another without a patch. If either were missing from the text
    // held for later patches, the markup change after them would bring the old words back.
    typed.replace(typed.find("betas"), 5, "betas!");
    render(typed);
    typed.replace(typed.find("abcd"), 4, "abcde");
    render(typed);
    EXPECT_EQ(textOf("f"), "abcde");
    EXPECT_FALSE(patched());
    // The paragraph is added to typed itself, so the changes below go on from the text that the
    // page now shows.
    render(typed += "<p id='g'>new</p>");
    EXPECT_EQ(textOf("a"), QString::fromUtf8("\xF0\x9F\x8D\x9E alpha\nbetas!"));
    EXPECT_EQ(textOf("f"), "abcde");
    EXPECT_EQ(textOf("g"), "new");

    // A run that stands twice cannot be told apart: the page is patched.
    mark();
    // Replaces the first "same", the one in paragraph b. A change made in the wrong place would
    // show in paragraph c, which must keep its text.
    typed.replace(typed.find("same"), 4, "same!");
    render(typed);
    EXPECT_EQ(textOf("b"), "same!");
    EXPECT_EQ(textOf("c"), "same");
    EXPECT_TRUE(patched());

    // Markup that changes is patched too.
    render("<p id='a'>alpha <b id='bold'>beta</b></p>");
    EXPECT_EQ(textOf("bold"), "beta");
    EXPECT_EQ(textOf("a"), "alpha beta");
    prompts->Confirms = {false};
}

TEST_F(TPreview, ALatinOnePageReadsAsTheBrowserReadsItWhileTyping) {
    // Browsers read Latin-1 as windows-1252: 0x80 is the euro sign, on the
    // loaded page and after every change in place.
    const QString file = WriteSite(
        "s.xml", "<page id='p'><description><![CDATA[<p id='a'>\x80 5</p>]]></description></page>");
    Start(file);
    ShowPage("p");
    Js("document.body.setAttribute('data-mark', 'kept')");
    TSiteTree::Node* page = window->Tree().FindFirstPage("p");
    // The blank after \x80 also ends the escape: a hexadecimal escape takes in every hexadecimal
    // digit that follows it directly.
    page->FindChild("description")->SetText("<p id='a'>\x80 50</p>");
    window->PreviewNode(page);
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(Js("document.getElementById('a').textContent").toString(),
              QString::fromUtf8("\u20ac 50"));
    // The mark set by script is still there, so the text changed without the body being patched or
    // loaded again.
    EXPECT_EQ(Js("document.body.getAttribute('data-mark')").toString(), "kept")
        << "changed in place";
    prompts->Confirms = {false};
}

TEST_F(TPreview, PagesOfAnySizeShow) {
    // Three MiB, or 3145728 letters, which is more than the 2 MB that QWebEngineView's own setHtml
    // can show.
    const std::string big(3 * 1024 * 1024, 'x');
    const QString file = WriteSite("s.xml", "<page id='a'><description><![CDATA[<p id='big'>" +
                                                big + "</p>]]></description></page>");
    Start(file);
    ShowPage("a");
    // Counted inside the page, so a text cut off on the way to the engine would be noticed.
    EXPECT_EQ(Js("document.getElementById('big').textContent.length").toInt(),
              static_cast<int>(big.size()));
    prompts->Confirms = {false};
}

// The picture and the style sheet both exist and are named by full file addresses, so they stay
// away because the preview refuses them and not because they are missing.
TEST_F(TPreview, NothingOutsideTheProgramLoads) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(File("pic.png")));
    StringToFile(Path("style.css"), "body { margin-left: 77px }");
    const QUrl picture = QUrl::fromLocalFile(File("pic.png"));
    const QUrl style = QUrl::fromLocalFile(File("style.css"));
    const QString file =
        WriteSite("s.xml", "<page id='a'><description><![CDATA[<link rel='stylesheet' href='" +
                               style.toString().toStdString() + "'><img id='pic' src='" +
                               picture.toString().toStdString() + "'>]]></description></page>");
    Start(file);
    // Set up before the page is shown, as the requests are made while it loads.
    QSignalSpy refused(window->Viewer(), &TPreviewView::Refused);
    ShowPage("a");  // shown once the page's load has ended, its image and style sheet with it
    // An image that did not load has a natural width of 0; this one would be 40 wide.
    EXPECT_EQ(Js("document.getElementById('pic').naturalWidth").toInt(), 0);
    // 8 pixels is the browser's default margin; 77 would mean that the style sheet was applied.
    EXPECT_EQ(Js("getComputedStyle(document.body).marginLeft").toString(), "8px");
    QList<QUrl> urls;
    for (const QList<QVariant>& arguments : refused) urls.push_back(arguments.first().toUrl());
    EXPECT_TRUE(urls.contains(picture));
    EXPECT_TRUE(urls.contains(style));
    prompts->Confirms = {false};
}

TEST_F(TPreview, OnlyTheProgramsOwnMenuShowsOverThePreview) {
    Start(WriteSite("s.xml", "<page id='p'><description>hello</description></page>"));
    ShowPage("p");
    QWidget* target = window->Viewer()->focusProxy();
    // Each menu that shows is noted with its items, then closed.
    QStringList menus;
    // A menu may run an event loop of its own and hold up the test until it closes. A timer still
    // fires in that loop, so it can note the menu and close it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) return;
        QStringList items;
        for (const QAction* action : popup->actions()) items << action->text();
        menus << popup->objectName() + ": " + items.join("|");
        popup->close();
    });
    watch.start(20);
    const QPoint inside(20, 20);
    // A right click, Shift+F10 and the Menu key, each in the engine's own
    // widget, where the keyboard focus is after a click into the preview.
    const std::function<void()> asks[] = {
        [&] { QTest::mouseClick(target, Qt::RightButton, {}, inside); },
        [&] { QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier); },
        [&] { QTest::keyClick(target, Qt::Key_Menu); },
    };
    for (const auto& ask : asks) {
        // Gives the engine's widget the keyboard focus. The list is cleared after it, so that it
        // holds just the menus the request itself brings up.
        ClickPreview(inside);
        menus.clear();
        ask();
        QTest::qWait(700);  // the engine answers a request from its own process
        // One entry exactly: a menu of the engine's own, or ours opened twice, would make the list
        // longer.
        EXPECT_EQ(menus, QStringList{"viewerpop: View Source"});
    }
    prompts->Confirms = {false};
}

TEST_F(TPreview, GenerateWritesTheSiteAndOpensTheHomePage) {
    Start(kDemo);
    ShowPage("story");
    // A copy and not a reference, or the comparison at the end would set the text against itself.
    const std::string before = window->Viewer()->Html();
    Trigger("Generate1");
    EXPECT_EQ(asked.errors, QStringList{});
    // A folder of the site's own, named after its file, below the default.
    const QString home = AppDir() + "websites/demo/site/index.html";
    EXPECT_EQ(asked.opened, QStringList{home});
    EXPECT_TRUE(QFile::exists(AppDir() + "websites/demo/site/service/contact.html"));
    EXPECT_EQ(window->Viewer()->Html(), before) << "the preview is untouched";
    // Only the start is compared, because the message goes on with the time taken, which differs
    // from run to run.
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(
        "Wrote 23 pages, 0 unchanged, 0 removed, to " + AppDir() + "websites/demo/ in "));
    Trigger("Generate1");
    // Nothing changed between the two runs, so all 23 pages are found to be the same and none is
    // written again.
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Wrote 0 pages, 23 unchanged"));
    prompts->Confirms = {false};
}

TEST_F(TPreview, ThePageShowsTheSitesOwnFilesAndNothingElse) {
    QDir().mkpath(File("assets/images"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(File("assets/images/logo.png")));
    StringToFile(QFile::encodeName(File("assets/style.css")).toStdString(),
                 "body { margin-left: 77px }");
    // Placed beside the files folder, where "../secret.png" leads from inside it. The picture has
    // to exist, so that a width of 0 can only come from its being kept out.
    ASSERT_TRUE(picture.save(File("secret.png")));
    const QString site =
        WriteSite("s.xml",
                  "<folder id='f'><page id='p'><description><![CDATA["
                  "<link rel='stylesheet' href='[siteroot]style.css'>"
                  "<img id='logo' src='[siteroot]images/logo.png'>"
                  "<img id='out' src='[siteroot]../secret.png'>]]></description></page></folder>");
    Start(site);
    // The site names its files folder; pages find them with [siteroot].
    prompts->Folders = {File("assets")};
    Trigger("SiteFilesFolder1");
    EXPECT_EQ(asked.folderDialogs.last(), "Site Files Folder|" + File("assets"));
    // The folder was chosen by its full path but is stored relative to the site file.
    EXPECT_EQ(window->Site().Doc().FindChild("config")->GetAttribute("assets"), "assets");
    ShowPage("p");
    EXPECT_EQ(window->Viewer()->url().path(), "/site/f/p.html");
    // 40 is the width of the picture saved above, so it shows that the file itself arrived.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Js("document.getElementById('logo').naturalWidth").toInt() == 40; }, 10000));
    EXPECT_EQ(Js("getComputedStyle(document.body).marginLeft").toString(), "77px");
    EXPECT_EQ(Js("document.getElementById('out').naturalWidth").toInt(), 0)
        << "nothing outside the files folder";
    prompts->Confirms = {false};
}

// Goes through both layouts of a site, with the pages below a folder "site" and with the pages
// directly in the output folder. For each it checks the option, its check mark, the preview's
// address and that the page still finds its pictures; then it does the same for undo, redo and
// switching off.
TEST_F(TPreview, WebRootMovesThePagesUpInOneUndoableStep) {
    Start();
    QAction* webRoot = window->findChild<QAction*>("WebRoot1");
    ASSERT_TRUE(webRoot);
    EXPECT_FALSE(webRoot->isEnabled()) << "no site open";
    EXPECT_FALSE(webRoot->isChecked());

    // The check mark follows the site that is open.
    const QString marked = WriteSite("marked.xml", "<page id='m'/>");
    const std::string text = FileToString(QFile::encodeName(marked).toStdString());
    // The attribute is put into the file before it is loaded, so the check mark has to come from
    // the site and not from the action.
    StringToFile(QFile::encodeName(marked).toStdString(),
                 ReplaceAll(text, "<config>", "<config webroot='yes'>"));
    window->LoadSite(marked);
    EXPECT_TRUE(webRoot->isEnabled());
    EXPECT_TRUE(webRoot->isChecked());

    QDir().mkpath(File("assets/images"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(File("assets/images/logo.png")));
    const std::string logo = "<img id='logo' src='[siteroot]images/logo.png'>";
    window->LoadSite(WriteSite("s.xml", "<page id='home'><description><![CDATA[" + logo +
                                            "]]></description></page><folder id='f'><page id='p'>"
                                            "<description><![CDATA[" +
                                            logo + "]]></description></page></folder>"));
    prompts->Folders = {File("assets")};
    Trigger("SiteFilesFolder1");
    EXPECT_TRUE(webRoot->isEnabled());
    EXPECT_FALSE(webRoot->isChecked()) << "a site without the option";
    // 40 is the width of the saved picture. It turns up only if [siteroot] leads to the files
    // folder from the page's place in the layout.
    auto logoShown = [&] {
        return QTest::qWaitFor(
            [&] { return Js("document.getElementById('logo').naturalWidth").toInt() == 40; },
            10000);
    };
    // Where each page shows in either layout, and that it finds the site's
    // files there.
    const struct {
        const char* home;
        const char* page;
    } layouts[] = {{"/site/home.html", "/site/f/p.html"}, {"/home.html", "/f/p.html"}};
    // The option and its check mark.
    auto mark = [&](bool on) {
        EXPECT_EQ(webRoot->isChecked(), on);
        EXPECT_EQ(window->Site().Doc().FindChild("config")->GetAttribute("webroot"),
                  on ? "yes" : "");
    };
    // The page shown, at its place in the layout, finds the site's files.
    auto shows = [&](const char* path) {
        ASSERT_TRUE(WaitShown());
        EXPECT_EQ(window->Viewer()->url().path(), path);
        EXPECT_TRUE(logoShown()) << path;
    };
    ShowPage("p");
    mark(false);
    shows(layouts[0].page);
    ShowPage("home");
    shows(layouts[0].home);

    Trigger("WebRoot1");
    EXPECT_EQ(window->findChild<QAction*>("Undo1")->text(), "&Undo Web Root");
    mark(true);
    // No page is selected in between, so the action itself has to render the page again at its new
    // address.
    shows(layouts[1].home);  // the preview moves with it
    ShowPage("p");
    shows(layouts[1].page);
    window->SelectNode(window->Tree().Root());
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(window->Viewer()->url().path(), "/") << "the root folder is the output folder";
    Trigger("Generate1");
    EXPECT_TRUE(QFile::exists(AppDir() + "websites/s/home.html"));
    EXPECT_TRUE(QFile::exists(AppDir() + "websites/s/f/p.html"));
    // The pages must not be written to the old place as well.
    EXPECT_FALSE(QFile::exists(AppDir() + "websites/s/site"));

    Trigger("Undo1");  // one step
    mark(false);
    // The step before the option is next in line again, so switching it on was a single step.
    EXPECT_EQ(window->findChild<QAction*>("Undo1")->text(), "&Undo Site Files Folder");
    Trigger("Redo1");
    mark(true);
    // The action is a switch: used once more on a site with the option, it takes the option away.
    Trigger("WebRoot1");
    mark(false);
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(window->Viewer()->url().path(), "/site/") << "the root folder, back in its folder";
    prompts->Confirms = {false};
}

// Chooses an output folder beside the site file, then one elsewhere, and checks how each is stored
// and where the pages go.
TEST_F(TPreview, EachSiteMayNameItsOutputFolder) {
    const QString site = WriteSite("mysite.xml", "<page id='p'/>");
    Start(site);
    prompts->Folders = {File("mysite-html")};
    Trigger("OutputFolder1");
    // Each record holds the dialog's title and the folder it proposed. For mysite.xml that is
    // "mysite-html" in the same folder.
    EXPECT_EQ(asked.folderDialogs, QStringList{"Output Folder|" + File("mysite-html")})
        << "proposed beside the site file";
    EXPECT_EQ(window->Site().Doc().FindChild("config")->GetAttribute("output"), "mysite-html")
        << "kept relative to the site file";
    EXPECT_EQ(window->findChild<QAction*>("OutputFolder1")->statusTip(),
              "Output folder: " + File("mysite-html") + "/");
    EXPECT_EQ(window->findChild<QAction*>("Undo1")->text(), "&Undo Output Folder");

    // Checked before Generate1 runs, so the folder must come from the choice itself and not from
    // writing the pages.
    EXPECT_TRUE(QFileInfo(File("mysite-html")).isDir()) << "made when chosen";
    Trigger("Generate1");
    EXPECT_TRUE(QFile::exists(File("mysite-html/site/p.html")));
    // The default place must stay empty once the site names a folder of its own.
    EXPECT_FALSE(QFile::exists(AppDir() + "websites/mysite/site/p.html"));
    Trigger("OpenOutputFolder1");
    EXPECT_EQ(asked.opened.last(), File("mysite-html") + "/");

    // A folder outside the site's folder is kept as it is.
    const QTemporaryDir outside;
    const QString elsewhere = outside.path() + "/else";
    prompts->Folders = {elsewhere};
    Trigger("OutputFolder1");
    EXPECT_EQ(window->Site().Doc().FindChild("config")->GetAttribute("output"),
              elsewhere.toStdString());
    // Two choices made two steps: the first undo goes back to "mysite-html" and the second to no
    // folder at all.
    Trigger("Undo1");
    Trigger("Undo1");
    EXPECT_EQ(window->Site().Doc().FindChild("config")->GetAttribute("output"), "");
    prompts->Confirms = {false};
}

TEST_F(TPreview, WhenNothingOpensTheFileTheMessageNamesIt) {
    Start(WriteSite("o.xml", "<page id='p'/>"));
    // Generate1 opens the home page after writing, so one has to be set for there to be a file to
    // open.
    window->Tree().Root()->SetAttribute("homepage", "p");
    const QString home = AppDir() + "websites/o/site/p.html";
    const QString folder = AppDir() + "websites/o/";
    // An opener that is missing, and one that fails as xdg-open does when
    // there is no browser or file manager.
    const struct {
        const char* opener;
        const char* reason;
    } cases[] = {{"/nonexistent/xdg-open", "/nonexistent/xdg-open could not be started ("},
                 {"false", "false ended with status 1."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        prompts->Opener = c.opener;
        // The messages are counted for each opener: one after Generate1 and a second after
        // OpenOutputFolder1.
        asked.messages.clear();
        Trigger("Generate1");
        // The message comes once the opener has failed to start or has ended, which can be after
        // the action has returned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.messages.isEmpty(); }, 10000));
        ASSERT_EQ(asked.messages.size(), 1);
        EXPECT_TRUE(asked.messages[0].startsWith(home + " could not be opened: " + c.reason))
            << asked.messages[0].toStdString();
        EXPECT_TRUE(asked.messages[0].endsWith("Open it by hand with the program of your choice."));

        Trigger("OpenOutputFolder1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.messages.size() == 2; }, 10000));
        EXPECT_TRUE(asked.messages[1].startsWith(folder + " could not be opened: " + c.reason))
            << asked.messages[1].toStdString();
    }
    // An opener that works says nothing.
    prompts->Opener = "true";
    asked.messages.clear();
    Trigger("OpenOutputFolder1");
    // A fixed wait, as there is no event to wait for when nothing is to be said.
    QTest::qWait(300);
    EXPECT_EQ(asked.messages, QStringList{});
    EXPECT_EQ(asked.errors, QStringList{});
    prompts->Confirms = {false};
}

// Three sites after one another, each with something missing or wrong that does not stop the pages
// from being written. The reason has to follow the summary in the status bar, with no error box.
TEST_F(TPreview, GenerateMessages) {
    Start();
    Trigger("Generate1");  // off without a site
    EXPECT_EQ(asked.errors, QStringList{});
    // The pages are written: what is missing is said after the summary,
    // with no error box.
    window->LoadSite(WriteSite("none.xml", "<page id='p'/>"));
    Trigger("Generate1");
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Wrote 1 page,"))
        << window->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(window->statusBar()->currentMessage().endsWith(
        "  No home page is set: Site > Homepage marks one."));
    window->LoadSite(WriteSite("folder.xml", "<folder id='f'/><page id='p'/>"));
    // "f" is the id of a folder, so no page of that name can serve as the home page.
    window->Tree().Root()->SetAttribute("homepage", "f");
    Trigger("Generate1");
    EXPECT_TRUE(window->statusBar()->currentMessage().endsWith(
        "  The hompage does not exists, please define."));
    EXPECT_EQ(asked.errors, QStringList{});
    EXPECT_TRUE(QFile::exists(AppDir() + "websites/folder/site/p.html"));
    // Without a home page there is nothing to open, in either of the two runs so far.
    EXPECT_TRUE(asked.opened.isEmpty());
    // Dates that cannot be read are said after the summary too.
    window->LoadSite(WriteSite("dates.xml", "<page id='home'/><folder id='news' list='date'>"
                                            "<page id='a' date='2026-02-30'/>"
                                            "<page id='b' date='soon'/>"
                                            "<page id='c' date='2026-03-03T09:30Z'/></folder>"));
    window->Tree().Root()->SetAttribute("homepage", "home");
    Trigger("Generate1");
    const QString dates = window->statusBar()->currentMessage();
    // The first bad date is told in full and the others are counted. Page b adds the "1 more",
    // while the date of page c reads and is not counted.
    EXPECT_TRUE(dates.contains("  The page \"a\" has the date \"2026-02-30\", which cannot be "
                               "read: February 2026 has 28 days. (1 more such date: --check "
                               "lists them)"))
        << dates.toStdString();
    EXPECT_EQ(asked.errors, QStringList{});
    prompts->Confirms = {false};
}

// A view that goes while the engine still has its page to load, at several
// points of the load: whatever the engine does afterwards reaches nothing of
// the view (the sanitized run stops here if it does), and a new view shows
// its page as usual.
TEST(TPreviewTeardown, AViewThatGoesWhileItsPageLoads) {
    // Milliseconds for which the event loop runs before the view is deleted. At 0 the test does
    // not run the loop at all in between, and the larger values let the load get further.
    for (const int settle : {0, 1, 20, 100}) {
        SCOPED_TRACE(settle);
        auto* view = new TPreviewView;
        view->show();
        view->ShowHtml("<html><body><p>" + std::string(100000, 'x') + "</p></body></html>", "UTF-8",
                       "site/a.html");
        if (settle > 0) QTest::qWait(settle);
        delete view;
        // Runs the event loop after the view has gone, so that answers of the engine still under
        // way arrive while the test is watching.
        QTest::qWait(200);
    }
    TPreviewView view;
    view.show();
    int shown = 0;
    QObject::connect(&view, &TPreviewView::Shown, [&](int serial) { shown = serial; });
    view.ShowHtml("<p>after</p>", "UTF-8");
    // Shown reports the serial of the rendering on show, so the two are equal once the page asked
    // for last is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == view.Serial(); }, 15000));
    EXPECT_EQ(view.Html(), "<p>after</p>");
}

}  // namespace
