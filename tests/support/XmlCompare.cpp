/*
 * Checks element trees with a list of nodes still to visit in place of recursion. Both functions
 * stop at the first node that fails, and an empty list means the whole tree passed.
 */
#include "XmlCompare.h"

#include <utility>
#include <vector>

std::string TreeDifference(const TmekXMLNode2& a, const TmekXMLNode2& b) {
    // Each pair holds the nodes at the same place in both trees. Pairs are taken from the back, so
    // the last child is visited before its siblings.
    std::vector<std::pair<const TmekXMLNode2*, const TmekXMLNode2*>> work{{&a, &b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x->Name() != y->Name()) return "name " + x->Name() + " / " + y->Name();
        if (x->Text() != y->Text()) return "text of " + x->Name();
        if (x->WriteAsCData() != y->WriteAsCData()) return "CDATA flag of " + x->Name();
        if (x->Attributes().Count() != y->Attributes().Count()) return "attributes of " + x->Name();
        for (int i = 0; i < x->Attributes().Count(); ++i) {
            const TmekXMLAttribute2* p = x->Attributes().Items(i);
            const TmekXMLAttribute2* q = y->Attributes().Items(i);
            if (p->Name != q->Name || p->Value != q->Value) return "attribute " + p->Name;
        }
        // Equal counts make index i valid on both sides in the loop below.
        if (x->Children().Count() != y->Children().Count()) return "children of " + x->Name();
        for (int i = 0; i < x->Children().Count(); ++i) {
            // Only the second tree's parent links are checked, so a tree whose links are in
            // question has to be passed as b.
            if (y->Children().Items(i)->Parent() != y) return "parent link below " + y->Name();
            work.emplace_back(x->Children().Items(i), y->Children().Items(i));
        }
    }
    return {};
}

bool AllNamesWritable(const TmekXMLNode2& root) {
    std::vector<const TmekXMLNode2*> work{&root};
    while (!work.empty()) {
        const TmekXMLNode2* e = work.back();
        work.pop_back();
        if (!IsWritableXMLName(e->Name())) return false;
        for (const TmekXMLAttribute2* attribute : e->Attributes()) {
            if (!IsWritableXMLName(attribute->Name)) return false;
        }
        for (const TmekXMLNode2* child : e->Children()) work.push_back(child);
    }
    return true;
}
