#include "mekXMLNode2.h"

#include <cstring>
#include <vector>

namespace {

const std::string kEmpty;

// The walk of FindPath and EnsurePath: step(element, name) gives the child
// for one step, or nullptr to end the walk.
template <class Step>
TmekXMLNode2* WalkPath(TmekXMLNode2* start, std::string_view path, Step step) {
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return step(start, path);
    std::string_view name = path.substr(0, slash);
    std::string_view rest = path.substr(slash + 1);
    TmekXMLNode2* current = start;
    TmekXMLNode2* result = nullptr;
    while (!name.empty()) {
        TmekXMLNode2* child = step(current, name);
        if (!child) return nullptr;
        current = result = child;
        slash = rest.find('/');
        if (slash == std::string_view::npos) {
            name = rest;
            rest = {};
        } else {
            name = rest.substr(0, slash);
            rest = rest.substr(slash + 1);
        }
    }
    return result;
}

}  // namespace

TmekXMLNode2::~TmekXMLNode2() {
    // Free the subtree breadth-first from a flat work list: every element is
    // destroyed only after its children were taken out, so no destructor
    // call ever recurses.
    if (FChildren.Empty()) return;
    std::vector<std::unique_ptr<TmekXMLNode2>> work;
    FChildren.MoveAllTo(work);
    while (!work.empty()) {
        std::unique_ptr<TmekXMLNode2> node = std::move(work.back());
        work.pop_back();
        node->FChildren.MoveAllTo(work);
    }
}

void TmekXMLNode2::ClearContent() {
    FAttributes.Clear();
    FChildren.Clear();
    FName.clear();
    FText.reset();
    FWriteAsCData = false;
}

const std::string& TmekXMLNode2::Text() const {
    return FText ? *FText : kEmpty;
}

void TmekXMLNode2::SetText(std::string_view text) {
    if (text.empty()) {
        FText.reset();
    } else if (FText) {
        FText->assign(text);
    } else {
        FText = std::make_unique<std::string>(text);
    }
    FWriteAsCData = !text.empty() && (std::memchr(text.data(), '<', text.size()) != nullptr ||
                                      std::memchr(text.data(), '>', text.size()) != nullptr);
}

const std::string& TmekXMLNode2::GetAttribute(std::string_view key) const {
    for (const TmekXMLAttribute2* attribute : FAttributes) {
        if (attribute->Name == key) return attribute->Value;
    }
    return kEmpty;
}

void TmekXMLNode2::SetAttribute(std::string_view key, std::string_view value) {
    for (TmekXMLAttribute2* attribute : FAttributes) {
        if (attribute->Name == key) {
            attribute->Value.assign(value);
            return;
        }
    }
    FAttributes.Emplace(std::string(value), std::string(key));
}

int TmekXMLNode2::AttributeIndex(std::string_view name) const {
    int index = 0;
    for (const TmekXMLAttribute2* attribute : FAttributes) {
        if (attribute->Name == name) return index;
        ++index;
    }
    return -1;
}

TmekXMLNode2* TmekXMLNode2::AppendChild(std::unique_ptr<TmekXMLNode2> child) {
    child->FParent = this;
    return FChildren.Add(std::move(child));
}

void TmekXMLNode2::DeleteChild(TmekXMLNode2* child) {
    const int index = FChildren.IndexOf(child);
    if (index >= 0) FChildren.Extract(index);
}

bool TmekXMLNode2::Contains(const TmekXMLNode2* element) const {
    for (; element; element = element->FParent) {
        if (element == this) return true;
    }
    return false;
}

bool TmekXMLNode2::MoveToParent(TmekXMLNode2* newParent) {
    if (!FParent || !newParent || Contains(newParent)) return false;
    const int index = FParent->FChildren.IndexOf(this);
    if (index < 0) return false;
    newParent->AppendChild(FParent->FChildren.Extract(index));
    return true;
}

TmekXMLNode2* TmekXMLNode2::FindChild(std::string_view name) const {
    for (TmekXMLNode2* child : FChildren) {
        if (child->FName == name) return child;
    }
    return nullptr;
}

TmekXMLNode2* TmekXMLNode2::EnsureChild(std::string_view name) {
    if (TmekXMLNode2* child = FindChild(name)) return child;
    return AddNewChild(name);
}

TmekXMLNode2* TmekXMLNode2::AddNewChild(std::string_view name) {
    return AppendChild(std::make_unique<TmekXMLNode2>(name));
}

TmekXMLNode2* TmekXMLNode2::FindChildByAttribute(std::string_view attribute,
                                                 std::string_view value) const {
    for (TmekXMLNode2* child : FChildren) {
        if (child->GetAttribute(attribute) == value) return child;
    }
    return nullptr;
}

const std::string& TmekXMLNode2::ChildText(std::string_view name) const {
    const TmekXMLNode2* child = FindChild(name);
    return child ? child->Text() : kEmpty;
}

TmekXMLNode2* TmekXMLNode2::FindPath(std::string_view path) const {
    return WalkPath(const_cast<TmekXMLNode2*>(this), path,
                    [](TmekXMLNode2* e, std::string_view name) { return e->FindChild(name); });
}

TmekXMLNode2* TmekXMLNode2::EnsurePath(std::string_view path) {
    return WalkPath(this, path,
                    [](TmekXMLNode2* e, std::string_view name) { return e->EnsureChild(name); });
}

bool IsWritableXMLName(std::string_view name) {
    if (name.empty() || name.starts_with("![CDATA[")) return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) <= 32) return false;
        switch (c) {
            case '/':
            case '=':
            case '\'':
            case '"':
            case '<':
            case '>':
                return false;
            default:
                break;
        }
    }
    return true;
}
