// The object inspector grid: the published properties of the objects given to it, one row per property, each
// with the editor the registry chooses (PropertyEditors.h), grouped by name or by category.
#pragma once

#include "forms/Controls.h"
#include "forms/PropertyEditors.h"

#include "rtl/graphics/Graphics.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

enum TELPropKind : uint8_t { pkProperties, pkReadOnly, pkEvents };
VX_ENUM_TYPE(TELPropKind, "pkProperties", "pkReadOnly", "pkEvents")
using TELPropKinds = TSet<TELPropKind>;
VX_SET_TYPE(TELPropKinds, TELPropKind)
enum TELSelectionStyle : uint8_t { ssFlat, ssClassic };
VX_ENUM_TYPE(TELSelectionStyle, "ssFlat", "ssClassic")
enum TELArrangement : uint8_t { akByName, akByCategory };
VX_ENUM_TYPE(TELArrangement, "akByName", "akByCategory")

class TELPropertyInspector;

// One row: a category heading, or a property with its editor; sub-rows below an expanded property.
class TELInspectorRow {
public:
    bool IsCategory() const { return editor_ == nullptr; }
    const std::string& Name() const { return name_; }
    // The value as last read (empty where the instances disagree).
    const std::string& ValueText() const { return value_; }
    TELPropEditor* Editor() const { return editor_.get(); }
    TELPropAttributes Attributes() const { return attributes_; }
    int Level() const { return level_; }
    bool Expanded() const { return expanded_; }
    bool Expandable() const { return IsCategory() || attributes_.Contains(praSubProperties); }
    TELInspectorRow* Parent() const { return parent_; }
    int ChildCount() const { return static_cast<int>(children_.size()); }

private:
    friend class TELPropertyInspector;
    std::string name_;
    std::string value_;
    std::unique_ptr<TELPropEditor> editor_;
    TELPropAttributes attributes_;
    int level_ = 0;
    bool expanded_ = false;
    bool childrenBuilt_ = false;
    TELInspectorRow* parent_ = nullptr;
    std::vector<std::unique_ptr<TELInspectorRow>> children_;
};

class TELPropertyInspector : public TCustomControl, public TELPropEditorHost {
    VX_CLASS(TELPropertyInspector, TCustomControl)
public:
    // (inspector, instance, include, sub-property, property): may exclude a property.
    using TFilterPropEvent = std::function<void(TELPropertyInspector* sender, TObject* instance, bool& include,
                                                bool subProperty, const TPropInfo* prop)>;
    // (inspector, instance, editor class, property): may choose the editor before the registry does.
    using TGetEditorClassEvent = std::function<void(TELPropertyInspector* sender, TObject* instance,
                                                    TELPropEditorClass& editorClass, const TPropInfo* prop)>;

    explicit TELPropertyInspector(TComponent* owner);
    ~TELPropertyInspector() override;
    // The appearance below, for streams, scripts and inspectors.
    static void Publish(TPublisher& p);

    // The grid's own state for its backend's UpdateProperty: the selected row, its value or its place changed,
    // so the in-place editor follows.
    enum TInspectorProperty : uint32_t { ipInplaceEditor };

    // The objects shown.
    void Add(TObject* obj);
    void Clear();
    const std::vector<TObject*>& Objects() const { return objects_; }

    TELPropKinds PropKinds() const { return propKinds_; }
    void SetPropKinds(TELPropKinds value);
    TFilterPropEvent OnFilterProp;
    TGetEditorClassEvent OnGetEditorClass;
    TNotifyEvent OnModified;

    // Builds the rows again; RefreshValues re-reads every value and keeps rows, expansion and selection.
    void UpdateItems();
    void RefreshValues();

    // The rows shown, top to bottom (collapsed rows' children left out).
    int RowCount() const { return static_cast<int>(visible_.size()); }
    TELInspectorRow* Row(int index) const { return visible_[static_cast<size_t>(index)]; }
    // The first shown row of that name (a property's, not a category's), or -1.
    int IndexOfRow(const std::string& name) const;
    void SetExpanded(int row, bool expanded);
    int Selected() const { return selected_; }
    // Selects the row and scrolls it into view.
    void SetSelected(int row);

    // Scrolling by whole rows: the first row shown at the top, kept between 0 and the last top row that still
    // fills the control. The vertical scroll bar is shown while the rows are taller than the control.
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    int MaxTopRow() const;
    // The rows that fit the control whole (at least one).
    int PageRowCount() const;
    bool ScrollBarVisible() const { return RowCount() * rowHeight_ > Height(); }
    static constexpr int32_t ScrollBarWidth = 16;
    // How near the line between the columns a press takes it, and how narrow a drag leaves either column.
    static constexpr int32_t SplitterGrip = 2;
    static constexpr int32_t MinColumnWidth = 10;
    // The width the rows are painted in: the control's, less the scroll bar while shown.
    int32_t RowsWidth() const { return std::max<int32_t>(0, Width() - (ScrollBarVisible() ? ScrollBarWidth : 0)); }
    // The shown row under a point of the control, or -1.
    int RowAt(int32_t y) const;

    // The in-place edit: the text typed into a row's value cell, taken on Enter or on leaving the cell. A
    // setter's exception goes to the application's handler and the row shows the object's value.
    void SetRowValueText(int row, const std::string& text);
    // The drop-down of a row: the editor's values, sorted when it asks.
    std::vector<std::string> RowValueList(int row);
    // The height of one drop-down entry, the editor's measure for owner-drawn values.
    int32_t ListEntryHeight(int row, const std::string& entry);
    int32_t ListEntryWidth(int row, const std::string& entry);
    void PaintListEntry(int row, const std::string& entry, TCanvas& canvas, const TRect& rect, bool selected);
    // The ellipsis button of a row.
    void EditRow(int row);

    // Paints the rows from the top row down on a bitmap canvas of width × height.
    void PaintTo(TCanvas& canvas, int32_t width, int32_t height);
    int32_t RowHeight() const { return rowHeight_; }
    // The value cell of a shown row where it is painted at the current scroll position.
    TRect ValueRect(int row, int32_t width) const;

    // Appearance.
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value) { font_->Assign(value); }
    TColor ValuesColor() const { return valuesColor_; }
    void SetValuesColor(TColor value) { SetLook(valuesColor_, value); }
    TColor CompRefColor() const { return compRefColor_; }
    void SetCompRefColor(TColor value) { SetLook(compRefColor_, value); }
    TColor CompRefChildColor() const { return compRefChildColor_; }
    void SetCompRefChildColor(TColor value) { SetLook(compRefChildColor_, value); }
    TColor CategoryColor() const { return categoryColor_; }
    void SetCategoryColor(TColor value) { SetLook(categoryColor_, value); }
    TFont* CategoryFont() const { return categoryFont_.get(); }
    void SetCategoryFont(TFont* value) { categoryFont_->Assign(value); }
    TColor GridColor() const { return gridColor_; }
    void SetGridColor(TColor value) { SetLook(gridColor_, value); }
    bool GridVisible() const { return gridVisible_; }
    void SetGridVisible(bool value) { SetLook(gridVisible_, value); }
    TColor GutterColor() const { return gutterColor_; }
    void SetGutterColor(TColor value) { SetLook(gutterColor_, value); }
    TColor GutterLineColor() const { return gutterLineColor_; }
    void SetGutterLineColor(TColor value) { SetLook(gutterLineColor_, value); }
    bool GutterVisible() const { return gutterVisible_; }
    void SetGutterVisible(bool value) { SetLook(gutterVisible_, value); }
    TColor SelectionBackgroundColor() const { return selectionBackgroundColor_; }
    void SetSelectionBackgroundColor(TColor value) { SetLook(selectionBackgroundColor_, value); }
    TColor SelectionColor() const { return selectionColor_; }
    void SetSelectionColor(TColor value) { SetLook(selectionColor_, value); }
    TELSelectionStyle SelectionStyle() const { return selectionStyle_; }
    void SetSelectionStyle(TELSelectionStyle value) { SetLook(selectionStyle_, value); }
    TELArrangement Arrangement() const { return arrangement_; }
    void SetArrangement(TELArrangement value);
    bool ExpandedCategories() const { return expandedCategories_; }
    void SetExpandedCategories(bool value);
    int32_t SplitterPos() const { return splitterPos_; }
    void SetSplitterPos(int32_t value) { SetLook(splitterPos_, value); }

    // TELPropEditorHost.
    void EditorModified(TELPropEditor* editor) override;
    TComponent* EditorRoot() override;

protected:
    void Paint() override;
    // A press selects the row under it, and on its expander opens or closes it; a double click does so anywhere
    // on the row. Up and down move the selection, right and left open and close the selected row. A press on
    // the line between the name and value columns drags it instead: SplitterPos follows the mouse.
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void DblClick() override;
    // The wheel moves the selection a row per notch (scrolls, while nothing is selected).
    bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void Resize() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    template <class T> void SetLook(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        Invalidate();
        InplaceChanged();
    }
    void InplaceChanged();
    void FontChanged(TObject* sender);
    void ScrollIntoView(int row);
    void DragSplitterTo(int32_t x);
    bool PassesKinds(const TPropInfo* prop) const;
    bool Included(TObject* instance, const TPropInfo* prop, bool subProperty);
    std::unique_ptr<TELPropEditor> MakeEditor(const std::vector<TObject*>& instances, const TPropInfo* prop);
    std::unique_ptr<TELInspectorRow> MakeRow(std::unique_ptr<TELPropEditor> editor, int level);
    void BuildChildren(TELInspectorRow& row);
    void ReadValue(TELInspectorRow& row);
    void RebuildVisible();
    void Link(TObject* obj);
    void UnlinkAll();
    void DropRowsReaching(std::vector<std::unique_ptr<TELInspectorRow>>& rows, TObject* gone);
    void Changed();

    std::vector<TObject*> objects_;
    std::vector<TComponent*> linked_;
    // The component being destroyed while the rows read their values again.
    TComponent* dying_ = nullptr;
    TELPropKinds propKinds_{pkProperties};
    std::vector<std::unique_ptr<TELInspectorRow>> rows_;
    std::vector<TELInspectorRow*> visible_;
    int selected_ = -1;
    int topRow_ = 0;
    bool draggingSplitter_ = false;
    int32_t rowHeight_ = 16;
    std::unique_ptr<TFont> font_;
    std::unique_ptr<TFont> categoryFont_;
    TColor valuesColor_ = clNavy;
    TColor compRefColor_ = clMaroon;
    TColor compRefChildColor_ = clGreen;
    TColor categoryColor_ = clHighlight;
    TColor gridColor_ = clBtnShadow;
    bool gridVisible_ = true;
    TColor gutterColor_ = clBtnShadow;
    TColor gutterLineColor_ = clBtnShadow;
    bool gutterVisible_ = false;
    TColor selectionBackgroundColor_ = clHighlight;
    TColor selectionColor_ = clHighlightText;
    TELSelectionStyle selectionStyle_ = ssClassic;
    TELArrangement arrangement_ = akByName;
    bool expandedCategories_ = true;
    int32_t splitterPos_ = 100;
};

} // namespace vx
