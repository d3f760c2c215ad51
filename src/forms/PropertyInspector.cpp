/*
 * Shows the published properties of one or more objects as a scrolling two-column grid and writes
 * edits back through property editors. UpdateItems builds a tree of rows that own their editors;
 * RebuildVisible flattens the expanded part into a list of raw pointers, and painting, mouse,
 * keyboard and selection all work with indexes into that list. After any change to the tree the
 * flat list must be rebuilt before it is used again. Edits go through a row's editor, then
 * RefreshValues reads the values again before OnModified is raised. Components that the rows touch
 * are linked for free notification, so rows are dropped or read again when one is destroyed.
 */
#include "forms/PropertyInspector.h"

#include "forms/Forms.h"
#include "forms/Keyboard.h"
#include "forms/WidgetSet.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

// Width of the gutter at the left, where shown.
constexpr int32_t kGutterWidth = 12;
// Indent of each sub-row level.
constexpr int32_t kLevelIndent = 10;

} // namespace

TELPropertyInspector::TELPropertyInspector(TComponent* owner)
    : TCustomControl(owner), font_(std::make_unique<TFont>()), categoryFont_(std::make_unique<TFont>())
{
    SetColor(clBtnFace);
    font_->SetColor(clBlack);
    categoryFont_->SetColor(clWhite);
    // Hooked up after the initial colours, so setting those does not call FontChanged. SetFont and
    // SetCategoryFont only assign into these font objects, so the repaint depends on this event.
    font_->OnChange = MakeMethod<&TELPropertyInspector::FontChanged>(this);
    categoryFont_->OnChange = MakeMethod<&TELPropertyInspector::FontChanged>(this);
}

// The defaults repeat the initial values from the constructor and the field initialisers in the
// header; change both places together.
void TELPropertyInspector::Publish(TPublisher& p)
{
    using I = TELPropertyInspector;
    p.Property("Color", &I::Color, &I::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("Font", &I::Font, &I::SetFont);
    p.Property("ValuesColor", &I::ValuesColor, &I::SetValuesColor).Type("TColor").Default(clNavy);
    p.Property("CompRefColor", &I::CompRefColor, &I::SetCompRefColor).Type("TColor").Default(clMaroon);
    p.Property("CompRefChildColor", &I::CompRefChildColor, &I::SetCompRefChildColor).Type("TColor").Default(clGreen);
    p.Property("CategoryColor", &I::CategoryColor, &I::SetCategoryColor).Type("TColor").Default(clHighlight);
    p.Property("CategoryFont", &I::CategoryFont, &I::SetCategoryFont);
    p.Property("GridColor", &I::GridColor, &I::SetGridColor).Type("TColor").Default(clBtnShadow);
    p.Property("GridVisible", &I::GridVisible, &I::SetGridVisible).Default(1);
    p.Property("GutterColor", &I::GutterColor, &I::SetGutterColor).Type("TColor").Default(clBtnShadow);
    p.Property("GutterLineColor", &I::GutterLineColor, &I::SetGutterLineColor).Type("TColor").Default(clBtnShadow);
    p.Property("GutterVisible", &I::GutterVisible, &I::SetGutterVisible).Default(0);
    p.Property("SelectionBackgroundColor", &I::SelectionBackgroundColor, &I::SetSelectionBackgroundColor)
        .Type("TColor")
        .Default(clHighlight);
    p.Property("SelectionColor", &I::SelectionColor, &I::SetSelectionColor).Type("TColor").Default(clHighlightText);
    p.Property("SelectionStyle", &I::SelectionStyle, &I::SetSelectionStyle).Default(ssClassic);
    p.Property("Arrangement", &I::Arrangement, &I::SetArrangement).Default(akByName);
    p.Property("ExpandedCategories", &I::ExpandedCategories, &I::SetExpandedCategories).Default(1);
    p.Property("SplitterPos", &I::SplitterPos, &I::SetSplitterPos).Default(100);
}

void TELPropertyInspector::FontChanged(TObject*)
{
    Invalidate();
    InplaceChanged();
}

TELPropertyInspector::~TELPropertyInspector()
{
    // The rows go first, taking their editors with them; unlinking then keeps the components from
    // notifying an inspector that no longer exists.
    rows_.clear();
    visible_.clear();
    UnlinkAll();
}

void TELPropertyInspector::Add(TObject* obj)
{
    // Null and objects already shown are ignored. Every accepted object rebuilds all rows, because
    // it can reduce the set of common properties.
    if (obj == nullptr || std::find(objects_.begin(), objects_.end(), obj) != objects_.end())
        return;
    objects_.push_back(obj);
    UpdateItems();
}

void TELPropertyInspector::Clear()
{
    objects_.clear();
    UpdateItems();
}

void TELPropertyInspector::SetPropKinds(TELPropKinds value)
{
    if (propKinds_ == value)
        return;
    propKinds_ = value;
    UpdateItems();
}

void TELPropertyInspector::SetArrangement(TELArrangement value)
{
    if (arrangement_ == value)
        return;
    arrangement_ = value;
    UpdateItems();
}

void TELPropertyInspector::SetExpandedCategories(bool value)
{
    if (expandedCategories_ == value)
        return;
    expandedCategories_ = value;
    // Headings exist only at the top level, so the tree need not be walked. Arranged by name there
    // are none, and the value just waits for the next UpdateItems.
    for (auto& row : rows_)
        if (row->IsCategory())
            row->expanded_ = value;
    RebuildVisible();
}

// A method property depends on pkEvents alone. A property without a setter needs pkReadOnly,
// unless it is of class type, whose sub-properties may still be editable. With the default set
// {pkProperties}, a getter-only integer is left out and a getter-only object stays.
bool TELPropertyInspector::PassesKinds(const TPropInfo* prop) const
{
    if (!prop->HasGetter)
        return false;
    if (prop->PropType->Kind == tkMethod)
        return propKinds_.Contains(pkEvents);
    if (!propKinds_.Contains(pkProperties))
        return false;
    return prop->HasSetter || prop->PropType->Kind == tkClass || propKinds_.Contains(pkReadOnly);
}

bool TELPropertyInspector::Included(TObject* instance, const TPropInfo* prop, bool subProperty)
{
    if (!PassesKinds(prop))
        return false;
    bool include = true;
    // The handler is asked only about properties that passed the kinds, so it can leave out more
    // but cannot bring one back.
    if (OnFilterProp)
        OnFilterProp(this, instance, include, subProperty, prop);
    return include;
}

std::unique_ptr<TELPropEditor> TELPropertyInspector::MakeEditor(const std::vector<TObject*>& instances,
                                                                const TPropInfo* prop)
{
    TELPropEditorClass editorClass = nullptr;
    // A class set by the handler wins; left null, the registry decides. The instance list must not
    // be empty, since the first instance stands for all of them here.
    if (OnGetEditorClass)
        OnGetEditorClass(this, instances[0], editorClass, prop);
    if (editorClass == nullptr)
        editorClass = ChoosePropertyEditor(prop->PropType, instances[0]->ClassType(), prop->Name);
    return CreatePropertyEditor(editorClass, this, instances, prop);
}

std::unique_ptr<TELInspectorRow> TELPropertyInspector::MakeRow(std::unique_ptr<TELPropEditor> editor, int level)
{
    auto row = std::make_unique<TELInspectorRow>();
    row->editor_ = std::move(editor);
    row->level_ = level;
    row->name_ = row->editor_->PropName();
    // The attributes are read here too, so the row already knows whether it can be expanded before
    // it is shown.
    ReadValue(*row);
    for (TObject* obj : row->editor_->Instances())
        Link(obj);
    return row;
}

// Fills the cached attributes and text that painting and editing use. A getter that raises an
// Exception does not stop the grid: its message in parentheses becomes the value. Instances that
// disagree give an empty text.
void TELPropertyInspector::ReadValue(TELInspectorRow& row)
{
    TELPropEditor* e = row.editor_.get();
    try {
        row.attributes_ = e->Attributes();
        row.value_ = e->AllEqual() ? e->ValueText() : std::string();
    } catch (const Exception& ex) {
        row.value_ = "(" + ex.Message() + ")";
    }
    // The component referred to is linked as well, so that its destruction reaches Notification
    // and this row is read again. Only the first instance's reference is looked at.
    if (row.attributes_.Contains(praComponentRef) && e->Prop()->PropType->Kind == tkClass) {
        auto* c = dynamic_cast<TComponent*>(GetObjectProp(e->Instance(0), e->Prop()));
        // A reference to the component going away reads as none, though its holder may not have heard yet.
        if (c != nullptr && c == dying_) {
            row.value_.clear();
            // Without this attribute RefreshValues drops the sub-rows, which were built from the
            // component going away.
            row.attributes_.Exclude(praSubProperties);
        } else if (c != nullptr) {
            Link(c);
        }
    }
}

void TELPropertyInspector::UpdateItems()
{
    // Everything derived from the old objects is dropped before the new rows are made, including
    // the selection, the scroll position and the links. MakeRow links again what the new rows
    // need.
    rows_.clear();
    visible_.clear();
    UnlinkAll();
    selected_ = -1;
    topRow_ = 0;
    for (TObject* obj : objects_)
        Link(obj);
    if (!objects_.empty()) {
        TClass first = objects_[0]->ClassType();
        std::vector<std::unique_ptr<TELPropEditor>> editors;
        for (const TPropInfo* prop : GetPropList(first, true)) {
            bool common = true;
            // The first object's properties are the candidates, and one survives only if every
            // other object has a property of the same name and the very same type. With two
            // objects that both publish a string Caption, one row edits both; a property only one
            // of them has is left out.
            for (size_t i = 1; i < objects_.size() && common; ++i) {
                const TPropInfo* other = GetPropInfo(objects_[i]->ClassType(), prop->Name);
                common = other != nullptr && other->PropType == prop->PropType;
            }
            if (!common || !Included(objects_[0], prop, false))
                continue;
            auto editor = MakeEditor(objects_, prop);
            // An editor that cannot write to several objects at once gives no row when more than
            // one is shown.
            if (objects_.size() > 1 && !editor->Attributes().Contains(praMultiSelect))
                continue;
            editors.push_back(std::move(editor));
        }
        if (arrangement_ == akByName) {
            for (auto& e : editors)
                rows_.push_back(MakeRow(std::move(e), 0));
        } else {
            // Every category a property stands in gets a row of it; "Miscellaneous" comes last.
            std::vector<std::string> order = PropCategoryNames();
            order.push_back(sMiscellaneousCategory);
            std::vector<std::vector<std::string>> categoriesOf;
            for (auto& e : editors)
                categoriesOf.push_back(PropertyCategories(first, e->Prop()));
            for (const std::string& category : order) {
                std::unique_ptr<TELInspectorRow> heading;
                for (size_t i = 0; i < editors.size(); ++i) {
                    if (std::find(categoriesOf[i].begin(), categoriesOf[i].end(), category) == categoriesOf[i].end())
                        continue;
                    // The heading is made on the first match, so a category without properties
                    // leaves no empty heading.
                    if (heading == nullptr) {
                        heading = std::make_unique<TELInspectorRow>();
                        heading->name_ = category;
                        heading->expanded_ = expandedCategories_;
                        heading->childrenBuilt_ = true;
                    }
                    // A row owns its editor, and a property in two categories needs two rows, so
                    // each row gets an editor of its own. Those in the editors list serve only to
                    // hold the instances and the property.
                    auto row = MakeRow(MakeEditor(editors[i]->Instances(), editors[i]->Prop()), 1);
                    // The heading lives on the heap, so this pointer stays valid when its
                    // unique_ptr is moved into rows_ below.
                    row->parent_ = heading.get();
                    heading->children_.push_back(std::move(row));
                }
                if (heading != nullptr)
                    rows_.push_back(std::move(heading));
            }
        }
    }
    RebuildVisible();
}

// Sub-rows are made one level at a time, when a row is opened. Two components that refer to each
// other therefore do not recurse without end.
void TELPropertyInspector::BuildChildren(TELInspectorRow& row)
{
    if (row.childrenBuilt_ || row.IsCategory())
        return;
    row.childrenBuilt_ = true;
    std::vector<TELSubProp> subs;
    row.editor_->GetSubProps(subs);
    for (TELSubProp& sub : subs) {
        std::unique_ptr<TELPropEditor> editor;
        // A sub-property that brings its own editor is taken as it is; the kinds, the filter and
        // the multi-select test apply only to those described by instances and a property.
        if (sub.Editor != nullptr) {
            editor = std::move(sub.Editor);
        } else {
            if (sub.Instances.empty() || sub.Instances[0] == nullptr || !Included(sub.Instances[0], sub.Prop, true))
                continue;
            editor = MakeEditor(sub.Instances, sub.Prop);
            if (sub.Instances.size() > 1 && !editor->Attributes().Contains(praMultiSelect))
                continue;
        }
        auto child = MakeRow(std::move(editor), row.level_ + 1);
        child->parent_ = &row;
        row.children_.push_back(std::move(child));
    }
}

void TELPropertyInspector::RebuildVisible()
{
    // The selection is kept by row, not by index: if row 5 is selected and a row above it opens
    // with three sub-rows, the selection becomes 8. If the row is no longer shown, nothing is
    // selected.
    TELInspectorRow* selectedRow = selected_ >= 0 && selected_ < RowCount() ? visible_[selected_] : nullptr;
    visible_.clear();
    // Depth first, parent before children, going down only into expanded rows, so the list has the
    // order of the rows on screen.
    std::function<void(std::vector<std::unique_ptr<TELInspectorRow>>&)> walk = [&](auto& rows) {
        for (auto& row : rows) {
            visible_.push_back(row.get());
            if (row->expanded_)
                walk(row->children_);
        }
    };
    walk(rows_);
    selected_ = -1;
    for (size_t i = 0; i < visible_.size(); ++i)
        if (visible_[i] == selectedRow)
            selected_ = static_cast<int>(i);
    // Closing rows can shorten the list below the old scroll position.
    topRow_ = std::clamp(topRow_, 0, MaxTopRow());
    Invalidate();
    InplaceChanged();
}

void TELPropertyInspector::InplaceChanged()
{
    // Before the widget exists there is no in-place editor to move.
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), ipInplaceEditor);
}

void TELPropertyInspector::RefreshValues()
{
    // Visits collapsed sub-rows too, so they are current when their parent is opened again.
    std::function<void(std::vector<std::unique_ptr<TELInspectorRow>>&)> walk = [&](auto& rows) {
        for (auto& row : rows) {
            if (!row->IsCategory()) {
                // Kept from before the read, as ReadValue overwrites both, and the test below
                // compares old with new.
                bool hadSubs = row->attributes_.Contains(praSubProperties);
                std::string before = row->value_;
                ReadValue(*row);
                // Sub-rows of a value that changed are built again when they depend on it.
                if (row->childrenBuilt_ &&
                    (!row->attributes_.Contains(praSubProperties) ||
                     (row->attributes_.Contains(praVolatileSubProperties) && before != row->value_) || !hadSubs)) {
                    // The children are built again at once only under an open row; otherwise the
                    // row closes and they are made at the next expansion. A volatile reference
                    // that changes from Button1 to Edit1 thus replaces Button1's sub-rows with
                    // Edit1's.
                    row->children_.clear();
                    row->childrenBuilt_ = false;
                    if (row->expanded_ && row->attributes_.Contains(praSubProperties))
                        BuildChildren(*row);
                    else
                        row->expanded_ = false;
                }
            }
            walk(row->children_);
        }
    };
    walk(rows_);
    RebuildVisible();
}

int TELPropertyInspector::IndexOfRow(const std::string& name) const
{
    // Searches only the rows shown and ignores case; a property under a collapsed row gives -1,
    // and one that stands in two open categories gives the upper row.
    for (size_t i = 0; i < visible_.size(); ++i)
        if (!visible_[i]->IsCategory() && SameText(visible_[i]->name_, name))
            return static_cast<int>(i);
    return -1;
}

void TELPropertyInspector::SetExpanded(int row, bool expanded)
{
    if (row < 0 || row >= RowCount())
        return;
    TELInspectorRow& r = *visible_[row];
    if (!r.Expandable() || r.expanded_ == expanded)
        return;
    // Children must exist before the flag is set and the flat list is rebuilt, or the opened row
    // would show none.
    if (expanded)
        BuildChildren(r);
    r.expanded_ = expanded;
    RebuildVisible();
}

void TELPropertyInspector::SetSelected(int row)
{
    // Any index out of range clears the selection.
    int value = row >= 0 && row < RowCount() ? row : -1;
    if (value == selected_)
        return;
    selected_ = value;
    ScrollIntoView(value);
    Invalidate();
    InplaceChanged();
}

int TELPropertyInspector::PageRowCount() const
{
    // Counts whole rows only: a height of 100 with rows of 16 gives 6. The minimum of one keeps
    // paging and scrolling working in a control lower than a row.
    return std::max(1, Height() / rowHeight_);
}

int TELPropertyInspector::MaxTopRow() const
{
    // With 20 rows and 6 to a page the last top row is 14; when everything fits it is 0.
    return std::max(0, RowCount() - PageRowCount());
}

void TELPropertyInspector::SetTopRow(int row)
{
    int value = std::clamp(row, 0, MaxTopRow());
    if (value == topRow_)
        return;
    topRow_ = value;
    Invalidate();
    InplaceChanged();
}

void TELPropertyInspector::ScrollIntoView(int row)
{
    if (row < 0)
        return;
    // Scrolls the least distance that shows the row: with 6 rows to a page and the top at 0, row 8
    // moves the top to 3, so rows 3 to 8 show. Repainting is left to the callers.
    if (row < topRow_)
        topRow_ = row;
    else if (row >= topRow_ + PageRowCount())
        topRow_ = row - PageRowCount() + 1;
    topRow_ = std::clamp(topRow_, 0, MaxTopRow());
}

int TELPropertyInspector::RowAt(int32_t y) const
{
    if (y < 0 || y >= Height())
        return -1;
    // With the top row at 3 and rows of 16, y = 40 gives 3 + 2 = 5. A row cut off at the bottom
    // counts as well.
    int row = topRow_ + y / rowHeight_;
    return row < RowCount() ? row : -1;
}

void TELPropertyInspector::Changed()
{
    // Values are read first, so the OnModified handler finds the rows up to date.
    RefreshValues();
    if (OnModified)
        OnModified(this);
}

void TELPropertyInspector::SetRowValueText(int row, const std::string& text)
{
    if (row < 0 || row >= RowCount() || visible_[row]->IsCategory())
        return;
    TELInspectorRow& r = *visible_[row];
    // Text that did not change is not written. This matters where several instances disagree: the
    // cell is empty, and leaving it empty must not overwrite their different values.
    if (r.attributes_.Contains(praReadOnly) || text == r.value_)
        return;
    try {
        r.editor_->SetValueText(text);
    } catch (...) {
        // The rows go back to what the object really holds before the exception is reported, and
        // OnModified is not raised.
        RefreshValues();
        Application()->HandleException(this, std::current_exception());
        return;
    }
    Changed();
}

std::vector<std::string> TELPropertyInspector::RowValueList(int row)
{
    std::vector<std::string> out;
    if (row < 0 || row >= RowCount() || visible_[row]->IsCategory())
        return out;
    TELInspectorRow& r = *visible_[row];
    TStringList list;
    r.editor_->FillValueList(&list);
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    // The comparison ignores case, and the stable sort keeps entries that differ only in case in
    // the editor's order.
    if (r.attributes_.Contains(praSortList))
        std::stable_sort(out.begin(), out.end(),
                         [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    return out;
}

int32_t TELPropertyInspector::ListEntryHeight(int row, const std::string& entry)
{
    // The row height is the starting value the editor may change. The scratch bitmap only provides
    // a canvas with the grid's font to measure on.
    int32_t height = rowHeight_;
    if (row >= 0 && row < RowCount() && !visible_[row]->IsCategory() &&
        visible_[row]->attributes_.Contains(praOwnerDrawValues)) {
        TBitmap scratch;
        scratch.Canvas()->SetFont(font_.get());
        visible_[row]->editor_->MeasureListEntryHeight(entry, scratch.Canvas(), height);
    }
    return height;
}

int32_t TELPropertyInspector::ListEntryWidth(int row, const std::string& entry)
{
    TBitmap scratch;
    scratch.Canvas()->SetFont(font_.get());
    int32_t width = scratch.Canvas()->TextWidth(entry) + 4;
    if (row >= 0 && row < RowCount() && !visible_[row]->IsCategory() &&
        visible_[row]->attributes_.Contains(praOwnerDrawValues))
        visible_[row]->editor_->MeasureListEntryWidth(entry, scratch.Canvas(), width);
    return width;
}

void TELPropertyInspector::PaintListEntry(int row, const std::string& entry, TCanvas& canvas, const TRect& rect,
                                          bool selected)
{
    canvas.SetFont(font_.get());
    canvas.Brush()->SetColor(selected ? selectionBackgroundColor_ : clWindow);
    canvas.Font()->SetColor(selected ? selectionColor_ : valuesColor_);
    // Entries of other rows, or of an index out of range, are painted by a plain base editor.
    if (row >= 0 && row < RowCount() && !visible_[row]->IsCategory() &&
        visible_[row]->attributes_.Contains(praOwnerDrawValues))
        visible_[row]->editor_->PaintListEntry(entry, &canvas, rect, selected);
    else
        TELPropEditor().PaintListEntry(entry, &canvas, rect, selected);
}

void TELPropertyInspector::EditRow(int row)
{
    if (row < 0 || row >= RowCount() || visible_[row]->IsCategory())
        return;
    TELInspectorRow& r = *visible_[row];
    if (!r.attributes_.Contains(praDialog))
        return;
    try {
        r.editor_->Edit();
    } catch (...) {
        Application()->HandleException(this, std::current_exception());
    }
    // Read again even after an exception, since the dialog may have changed the object before it
    // failed. OnModified is not raised here but through EditorModified.
    RefreshValues();
}

void TELPropertyInspector::EditorModified(TELPropEditor*)
{
    Changed();
}

TComponent* TELPropertyInspector::EditorRoot()
{
    // Climbs the owners of the first object to the outermost one. The result is null when nothing
    // is shown or the first object is not a component.
    auto* c = objects_.empty() ? nullptr : dynamic_cast<TComponent*>(objects_[0]);
    while (c != nullptr && c->Owner() != nullptr)
        c = c->Owner();
    return c;
}

TRect TELPropertyInspector::ValueRect(int row, int32_t width) const
{
    // Relative to the top row, so a row scrolled off above gets a negative top. Row 5 with the top
    // row at 3 spans 32 to 48, or to 47 when the grid line takes the last pixel.
    int32_t top = (row - topRow_) * rowHeight_;
    return Rect(splitterPos_ + 1, top, width, top + rowHeight_ - (gridVisible_ ? 1 : 0));
}

void TELPropertyInspector::PaintTo(TCanvas& canvas, int32_t width, int32_t height)
{
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(Color());
    canvas.FillRect(Rect(0, 0, width, height));
    int32_t left = gutterVisible_ ? kGutterWidth : 0;
    if (gutterVisible_) {
        canvas.Brush()->SetColor(gutterColor_);
        canvas.FillRect(Rect(0, 0, kGutterWidth, height));
        canvas.Pen()->SetColor(gutterLineColor_);
        canvas.MoveTo(kGutterWidth - 1, 0);
        canvas.LineTo(kGutterWidth - 1, height);
    }
    // A row that begins above the bottom edge is still painted, if only in part: a height of 100
    // shows 7 rows, the last one starting at 96.
    for (int i = topRow_; i < RowCount() && (i - topRow_) * rowHeight_ < height; ++i) {
        TELInspectorRow& row = *visible_[i];
        int32_t top = (i - topRow_) * rowHeight_;
        int32_t bottom = top + rowHeight_ - (gridVisible_ ? 1 : 0);
        bool selected = i == selected_;
        if (row.IsCategory()) {
            canvas.SetFont(categoryFont_.get());
            canvas.Brush()->SetColor(categoryColor_);
            canvas.TextRect(Rect(left, top, width, bottom), left + 2, top + 1, row.name_);
        } else {
            // MouseDown computes the same indent to find the expander, so change both together.
            // Without a gutter a level 1 row starts at 2 + 10 = 12, and its name at 22 if it can
            // be expanded.
            int32_t indent = left + 2 + row.level_ * kLevelIndent;
            canvas.SetFont(font_.get());
            // The flat style fills only the name cell; the value cell gets the normal background
            // again below.
            bool flat = selected && selectionStyle_ == ssFlat;
            canvas.Brush()->SetColor(flat ? selectionBackgroundColor_ : Color());
            TELInspectorRow* parent = row.parent_;
            bool compChild =
                parent != nullptr && !parent->IsCategory() && parent->attributes_.Contains(praComponentRef);
            // The flat selection colour takes precedence over the colour for sub-rows of a
            // component reference.
            canvas.Font()->SetColor(flat ? selectionColor_ : compChild ? compRefChildColor_ : font_->Color());
            TRect nameRect = Rect(left, top, splitterPos_, bottom);
            canvas.TextRect(nameRect, indent + (row.Expandable() ? 10 : 0), top + 1, row.name_);
            if (row.Expandable()) {
                canvas.Pen()->SetColor(canvas.Font()->Color());
                int32_t mid = top + rowHeight_ / 2;
                canvas.MoveTo(indent, mid);
                canvas.LineTo(indent + 7, mid);
                // The horizontal stroke alone makes the minus of an open row; the vertical one
                // turns it into a plus.
                if (!row.expanded_) {
                    canvas.MoveTo(indent + 3, mid - 3);
                    canvas.LineTo(indent + 3, mid + 4);
                }
            }
            // Dark left and top edges with a light bottom edge make the row look sunken.
            if (selected && selectionStyle_ == ssClassic) {
                canvas.Pen()->SetColor(clBtnShadow);
                canvas.MoveTo(left, bottom - 1);
                canvas.LineTo(left, top);
                canvas.LineTo(width, top);
                canvas.Pen()->SetColor(clBtnHighlight);
                canvas.MoveTo(left, bottom - 1);
                canvas.LineTo(width, bottom - 1);
            }
            canvas.SetFont(font_.get());
            canvas.Brush()->SetColor(Color());
            canvas.Font()->SetColor(row.attributes_.Contains(praComponentRef) ? compRefColor_ : valuesColor_);
            TRect valueRect = ValueRect(i, width);
            try {
                // Without owner drawing the cached text is painted, so the object's getter is not
                // called on each repaint and a message left by ReadValue shows here too.
                if (row.attributes_.Contains(praOwnerDrawValues))
                    row.editor_->PaintValue(&canvas, valueRect, selected);
                else
                    row.editor_->PaintValueText(&canvas, valueRect, row.value_);
            } catch (const Exception&) {
                // A value that cannot be painted leaves its cell as filled.
            }
        }
        if (gridVisible_) {
            canvas.Pen()->SetColor(gridColor_);
            canvas.MoveTo(left, bottom);
            canvas.LineTo(width, bottom);
            // Headings span both columns, so the line between the columns is left out there.
            if (!row.IsCategory()) {
                canvas.MoveTo(splitterPos_, top);
                canvas.LineTo(splitterPos_, bottom + 1);
            }
        }
    }
}

void TELPropertyInspector::Paint()
{
    if (Width() <= 0 || Height() <= 0)
        return;
    int32_t width = RowsWidth();
    if (width <= 0)
        return;
    // The rows are drawn on a bitmap and copied in one go, which avoids flicker. Its width leaves
    // out the scroll bar's strip.
    TBitmap image;
    image.SetSize(width, Height());
    PaintTo(*image.Canvas(), width, Height());
    Canvas()->Draw(0, 0, &image);
}

void TELPropertyInspector::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || x >= RowsWidth())
        return;
    int row = RowAt(y);
    if (row < 0)
        return;
    // Tested before the selection, so taking hold of the splitter does not select the row under
    // the mouse. At position 100 it reacts from 98 to 102.
    if (std::abs(x - splitterPos_) <= SplitterGrip) {
        draggingSplitter_ = true;
        return;
    }
    SetSelected(row);
    TELInspectorRow& r = *visible_[row];
    int32_t indent = (gutterVisible_ ? kGutterWidth : 0) + 2 + r.level_ * kLevelIndent;
    // A heading toggles wherever it is pressed, a property only within the 10 pixels of its
    // expander.
    if (r.Expandable() && (r.IsCategory() || (x >= indent && x < indent + 10)))
        SetExpanded(row, !r.expanded_);
}

void TELPropertyInspector::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    TCustomControl::MouseMove(shift, x, y);
    if (draggingSplitter_)
        DragSplitterTo(x);
}

void TELPropertyInspector::DragSplitterTo(int32_t x)
{
    int32_t left = (gutterVisible_ ? kGutterWidth : 0) + MinColumnWidth;
    // The left limit is applied last and wins when the control is too narrow for both columns. At
    // a rows width of 200 without a gutter the position stays between 10 and 190.
    SetSplitterPos(std::max(left, std::min(x, RowsWidth() - MinColumnWidth)));
}

void TELPropertyInspector::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (button == mbLeft && draggingSplitter_) {
        DragSplitterTo(x);
        draggingSplitter_ = false;
    }
    TCustomControl::MouseUp(button, shift, x, y);
}

void TELPropertyInspector::DblClick()
{
    TCustomControl::DblClick();
    // Headings are left out because the press itself already toggles them.
    if (selected_ >= 0 && !visible_[selected_]->IsCategory())
        SetExpanded(selected_, !visible_[selected_]->expanded_);
}

bool TELPropertyInspector::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos)
{
    // If the base class has handled the wheel, the grid does nothing more.
    if (TCustomControl::DoMouseWheel(shift, wheelDelta, mousePos))
        return true;
    // A notch is 120; a finer device moves at least a row.
    int steps = wheelDelta / 120;
    if (steps == 0)
        steps = wheelDelta > 0 ? 1 : wheelDelta < 0 ? -1 : 0;
    if (steps == 0 || RowCount() == 0)
        return false;
    // Turning the wheel up gives positive steps and so lower indexes. Reaching either end still
    // counts as handled.
    if (selected_ < 0)
        SetTopRow(topRow_ - steps * Mouse()->WheelScrollLines());
    else
        SetSelected(std::clamp(selected_ - steps, 0, RowCount() - 1));
    return true;
}

void TELPropertyInspector::Resize()
{
    TCustomControl::Resize();
    // A taller control lowers the last top row: with 20 rows, growing from 6 to 10 per page moves
    // a top of 14 to 10. ScrollIntoView does nothing without a selection, so the clamp has to
    // stand on its own.
    topRow_ = std::clamp(topRow_, 0, MaxTopRow());
    ScrollIntoView(selected_);
    Invalidate();
    InplaceChanged();
}

void TELPropertyInspector::KeyDown(uint16_t& key, TShiftState shift)
{
    TCustomControl::KeyDown(key, shift);
    // With nothing selected, Down selects row 0, as -1 + 1 is 0, while the other three keys fall
    // through.
    if (key == VK_UP && selected_ > 0)
        SetSelected(selected_ - 1);
    else if (key == VK_DOWN && selected_ + 1 < RowCount())
        SetSelected(selected_ + 1);
    else if (key == VK_RIGHT && selected_ >= 0)
        SetExpanded(selected_, true);
    else if (key == VK_LEFT && selected_ >= 0)
        SetExpanded(selected_, false);
    else
        return;
    // Zero marks the key as used. Keys that did nothing here, such as Up on the first row, keep
    // their value.
    key = 0;
}

void TELPropertyInspector::Link(TObject* obj)
{
    auto* c = dynamic_cast<TComponent*>(obj);
    // Each component is registered once, however many rows touch it. The one being destroyed is
    // left out, or reading a row that still refers to it would link it again.
    if (c == nullptr || c == this || c == dying_ || std::find(linked_.begin(), linked_.end(), c) != linked_.end())
        return;
    linked_.push_back(c);
    c->FreeNotification(this);
}

void TELPropertyInspector::UnlinkAll()
{
    // The list is emptied before the calls, so a notification arriving during the loop finds no
    // link and is ignored.
    std::vector<TComponent*> linked = std::move(linked_);
    linked_.clear();
    for (TComponent* c : linked)
        c->RemoveFreeNotification(this);
}

void TELPropertyInspector::DropRowsReaching(std::vector<std::unique_ptr<TELInspectorRow>>& rows, TObject* gone)
{
    // A row goes together with its sub-rows if any of its instances is the one gone; the remaining
    // rows are then searched further down. Headings stay, even when left empty. The caller must
    // rebuild visible_, which may still point to the dropped rows.
    std::erase_if(rows, [gone](const std::unique_ptr<TELInspectorRow>& row) {
        if (row->IsCategory())
            return false;
        const auto& instances = row->editor_->Instances();
        return std::find(instances.begin(), instances.end(), gone) != instances.end();
    });
    for (auto& row : rows)
        DropRowsReaching(row->children_, gone);
}

void TELPropertyInspector::Notification(TComponent* component, TOperation operation)
{
    TCustomControl::Notification(component, operation);
    if (operation != opRemove)
        return;
    auto it = std::find(linked_.begin(), linked_.end(), component);
    if (it == linked_.end())
        return;
    // Forgotten first, so UnlinkAll does not call back into the component being destroyed.
    linked_.erase(it);
    // If the component is one of the objects shown, the common properties may change, so all rows
    // are built again from the objects left.
    if (std::find(objects_.begin(), objects_.end(), component) != objects_.end()) {
        std::erase(objects_, static_cast<TObject*>(component));
        UpdateItems();
        return;
    }
    // Cleared before rows are dropped, because the selected one may be among them and
    // RebuildVisible would look it up through the old list.
    selected_ = -1;
    DropRowsReaching(rows_, component);
    // Rows whose value referred to the component read it again; their holder may still show it, so it is not
    // linked again.
    dying_ = component;
    // Besides reading the values, this rebuilds visible_, which the dropped rows left out of date.
    RefreshValues();
    dying_ = nullptr;
}

} // namespace vx
