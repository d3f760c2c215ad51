// The layer collection and its layers: order and notifications, free notification, the coordinate transform,
// mouse routing, painting and the rubber band's drags.
#include "raster/GR32_Layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Records what a collection reports: list changes as text with their index, the other events as
// plain counts.
struct TLog : TObject {
    std::vector<std::string> lines;
    int updated = 0;
    int areas = 0;
    int destroyed = 0;
    void ListNotify(TLayerCollection*, TLayerListNotification action, TCustomLayer*, int32_t index)
    {
        // Indexed by the notification's numeric value, so the order must follow
        // TLayerListNotification.
        static const char* names[] = {"added", "inserted", "removed", "deleted", "index"};
        lines.push_back(std::string(names[action]) + " " + std::to_string(index));
    }
    void LayerUpdated(TObject*, TCustomLayer*) { ++updated; }
    void AreaUpdated(TObject*, const TRect&, uint32_t) { ++areas; }
    void Destroyed(TObject*) { ++destroyed; }
};

// Lists the tags from the bottom layer, index 0, to the topmost, which makes a whole stacking
// order comparable in one line.
std::vector<int32_t> Tags(const TLayerCollection& layers)
{
    std::vector<int32_t> tags;
    for (int32_t i = 0; i < layers.Count(); ++i)
        tags.push_back(layers.Items(i)->Tag());
    return tags;
}

TEST(Layers, OrderChangesReachTheOwnerAndFreeingRemoves)
{
    TLog log;
    TLayerCollection layers(nullptr);
    // Connected before the first Add, so that the additions are logged as well.
    layers.OnListNotify = MakeMethod<&TLog::ListNotify>(&log);
    TCustomLayer* a = layers.Add<TCustomLayer>();
    TCustomLayer* b = layers.Add<TCustomLayer>();
    auto* c = layers.Add<TPositionedLayer>();
    a->SetTag(1);
    b->SetTag(2);
    c->SetTag(3);
    EXPECT_EQ(a->Index(), 0);
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(c->Index(), 2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"added 0", "added 1", "added 2"}));

    log.lines.clear();
    c->SetIndex(0);
    EXPECT_EQ(Tags(layers), (std::vector<int32_t>{3, 1, 2}));
    a->BringToFront();
    EXPECT_EQ(Tags(layers), (std::vector<int32_t>{3, 2, 1}));
    a->SendToBack();
    EXPECT_EQ(Tags(layers), (std::vector<int32_t>{1, 3, 2}));
    c->SetIndex(99); // cut to the top
    EXPECT_EQ(Tags(layers), (std::vector<int32_t>{1, 2, 3}));
    // Moves report the index the layer had before: c moved from 2 to 0 logs 2, and a brought from
    // 1 to the front logs 1.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"index 2", "index 1", "index 2", "index 1"}));

    log.lines.clear();
    layers.Insert<TCustomLayer>(1)->SetTag(4);
    EXPECT_EQ(Tags(layers), (std::vector<int32_t>{1, 4, 2, 3}));
    // Deleting a layer directly takes it out of its collection, which logs its index at that
    // moment, 2. The caller does not have to remove it first.
    delete b;
    EXPECT_EQ(Tags(layers), (std::vector<int32_t>{1, 4, 3}));
    // With three layers left, 5 is past the end. The refused insert adds no layer and logs no
    // line.
    EXPECT_THROW(layers.Insert<TCustomLayer>(5), ERangeError);
    EXPECT_THROW(layers.Items(3), ERangeError);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"inserted 1", "removed 2"}));

    for (int32_t i = 0; i < layers.Count(); ++i)
        layers.Items(i)->OnDestroy = MakeMethod<&TLog::Destroyed>(&log);
    // The collection owns its layers: Delete frees one and Clear the remaining two, which makes
    // three OnDestroy calls in all.
    layers.Delete(0);
    EXPECT_EQ(log.destroyed, 1);
    layers.Clear();
    EXPECT_EQ(layers.Count(), 0);
    EXPECT_EQ(log.destroyed, 3);
}

TEST(Layers, AssignCopiesClassesAndSettings)
{
    TLayerCollection source(nullptr), dest(nullptr);
    auto* bl = source.Add<TBitmapLayer>();
    bl->SetLocation(FloatRect(1, 2, 3, 4));
    bl->Bitmap()->SetSize(1, 1);
    bl->Bitmap()->SetPixel(0, 0, clRed32);
    bl->SetTag(7);
    source.Add<TCustomLayer>()->SetVisible(false);
    // This layer must be gone after Assign, which replaces the list and does not append to it: the
    // count is 2, not 3.
    dest.Add<TPositionedLayer>();
    dest.Assign(&source);
    ASSERT_EQ(dest.Count(), 2);
    // The cast succeeds only if Assign created a layer of the source's class, not a plain
    // TCustomLayer.
    auto* copy = dynamic_cast<TBitmapLayer*>(dest.Items(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Location(), FloatRect(1, 2, 3, 4));
    EXPECT_EQ(copy->Bitmap()->Pixel(0, 0), clRed32);
    EXPECT_EQ(copy->Tag(), 7);
    EXPECT_FALSE(dest.Items(1)->Visible());
}

TEST(Layers, FreedLayersClearEveryReferenceToThem)
{
    TLayerCollection layers(nullptr);
    auto* child = layers.Add<TPositionedLayer>();
    child->SetLocation(FloatRect(0, 0, 10, 10));
    auto* band = layers.Add<TRubberbandLayer>();
    // Attaching a child also moves the band onto the child's location.
    band->SetChildLayer(child);
    EXPECT_EQ(band->Location(), FloatRect(0, 0, 10, 10));
    band->SetAsMouseListener();
    // Freeing the child clears the band's pointer to it but leaves the mouse listener alone, which
    // is the band itself.
    delete child;
    EXPECT_EQ(band->ChildLayer(), nullptr);
    EXPECT_EQ(layers.MouseListener(), band);
    delete band;
    EXPECT_EQ(layers.MouseListener(), nullptr);

    // The other way round: a band freed first must not be told of its child's end.
    child = layers.Add<TPositionedLayer>();
    band = layers.Add<TRubberbandLayer>();
    band->SetChildLayer(child);
    // The band must end its registration with the child here; otherwise deleting the child next
    // would call into freed memory.
    delete band;
    delete child;
    // And both freed by the collection, the band last created but first freed.
    child = layers.Add<TPositionedLayer>();
    layers.Add<TRubberbandLayer>()->SetChildLayer(child);
    // The list is now band, child, band. Whichever end Clear starts from, one band goes before the
    // child and one after it, so both orders of release are covered.
    layers.Insert<TRubberbandLayer>(0)->SetChildLayer(child);
    layers.Clear();
    EXPECT_EQ(layers.Count(), 0);
}

TEST(Layers, TransformMapsLocalAndViewportCoordinates)
{
    TLayerCollection layers(nullptr);
    // Scales and shifts for x and y, then the inverse scales, with the scales in 16.16: 131072 is
    // 2 and 32768 is 0.5. Local (3, 4) maps to (3 × 2 + 10, 4 × 2 + 5) = (16, 13).
    TCoordXForm xform{131072, 131072, 10, 5, 32768, 32768};
    auto* scaled = layers.Add<TPositionedLayer>();
    scaled->SetScaled(true);
    scaled->SetLocation(FloatRect(1, 1, 3, 3));
    auto* plain = layers.Add<TPositionedLayer>();
    plain->SetLocation(FloatRect(1, 1, 3, 3));

    EXPECT_EQ(scaled->GetAdjustedLocation(), FloatRect(1, 1, 3, 3)); // no transform yet
    layers.SetCoordXForm(&xform);
    EXPECT_EQ(layers.LocalToViewport(Point(3, 4), true), Point(16, 13));
    EXPECT_EQ(layers.ViewportToLocal(Point(16, 13), true), Point(3, 4));
    EXPECT_EQ(layers.ViewportToLocal(Point(17, 14), true), Point(3, 4)); // rounds down
    // (9 - 10) / 2 = -0.5 must go down to -1. Rounding towards zero would give 0 and make points
    // left of the origin look as if they were on it.
    EXPECT_EQ(layers.ViewportToLocal(Point(9, 4), true), Point(-1, -1));
    EXPECT_EQ(layers.LocalToViewport(Point(3, 4), false), Point(3, 4));
    EXPECT_EQ(layers.ViewportToLocal(FloatPoint(16, 13), true), FloatPoint(3, 4));
    // Left 1 × 2 + 10 = 12, top 1 × 2 + 5 = 7, right 3 × 2 + 10 = 16, bottom 3 × 2 + 5 = 11. The
    // layer that is not scaled ignores the transform.
    EXPECT_EQ(scaled->GetAdjustedLocation(), FloatRect(12, 7, 16, 11));
    EXPECT_EQ(plain->GetAdjustedLocation(), FloatRect(1, 1, 3, 3));
    EXPECT_TRUE(scaled->HitTest(15, 10));
    EXPECT_FALSE(scaled->HitTest(16, 10)); // right edge outside
}

// Logs which layer got an event, by its tag, and for presses and moves the coordinates it was
// given.
struct TMouseLog : TObject {
    std::vector<std::string> lines;
    void Down(TObject* sender, TMouseButton, TShiftState, int32_t x, int32_t y)
    {
        lines.push_back("down " + std::to_string(static_cast<TCustomLayer*>(sender)->Tag()) + " " + std::to_string(x) +
                        "," + std::to_string(y));
    }
    void Move(TObject* sender, TShiftState, int32_t x, int32_t y)
    {
        lines.push_back("move " + std::to_string(static_cast<TCustomLayer*>(sender)->Tag()) + " " + std::to_string(x) +
                        "," + std::to_string(y));
    }
    void Up(TObject* sender, TMouseButton, TShiftState, int32_t, int32_t)
    {
        lines.push_back("up " + std::to_string(static_cast<TCustomLayer*>(sender)->Tag()));
    }
    // Connects the handlers and switches mouse events on; without that switch the collection
    // passes the layer over.
    void Hook(TCustomLayer* layer, int32_t tag)
    {
        layer->SetTag(tag);
        layer->SetMouseEvents(true);
        layer->OnMouseDown = MakeMethod<&TMouseLog::Down>(this);
        layer->OnMouseMove = MakeMethod<&TMouseLog::Move>(this);
        layer->OnMouseUp = MakeMethod<&TMouseLog::Up>(this);
    }
};

TEST(Layers, MouseGoesToTheTopmostHitAndStaysUntilRelease)
{
    TLayerCollection layers(nullptr);
    TMouseLog log;
    auto* lower = layers.Add<TPositionedLayer>();
    lower->SetLocation(FloatRect(0, 0, 10, 10));
    auto* upper = layers.Add<TPositionedLayer>();
    upper->SetLocation(FloatRect(5, 5, 15, 15));
    log.Hook(lower, 1);
    log.Hook(upper, 2);

    EXPECT_EQ(layers.MouseMove({}, 2, 2), lower);
    // (6, 6) lies in both layers and the one added later is on top. The press also makes it the
    // mouse listener, which is why the moves after it go there wherever they point.
    EXPECT_EQ(layers.MouseDown(mbLeft, {ssLeft}, 6, 6), upper);
    EXPECT_EQ(layers.MouseListener(), upper);
    EXPECT_TRUE(upper->LayerStates().Contains(lsMouseLeft));
    EXPECT_EQ(layers.MouseMove({ssLeft}, 2, 2), upper);   // over the lower layer
    EXPECT_EQ(layers.MouseMove({ssLeft}, 40, 40), upper); // outside every layer
    EXPECT_EQ(layers.MouseUp(mbLeft, {}, 40, 40), upper);
    EXPECT_EQ(layers.MouseListener(), nullptr);
    // With the listener released, a point outside both layers finds nobody and adds no line to the
    // log.
    EXPECT_EQ(layers.MouseMove({}, 40, 40), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"move 1 2,2", "down 2 6,6", "move 2 2,2", "move 2 40,40", "up 2"}));

    // Without mouse events, or hidden, the upper layer lets the lower one take the press.
    upper->SetMouseEvents(false);
    EXPECT_EQ(layers.MouseDown(mbLeft, {}, 6, 6), lower);
    // Releases the lower layer again; a listener still held would take the next press without a
    // hit test.
    layers.MouseUp(mbLeft, {}, 6, 6);
    upper->SetMouseEvents(true);
    upper->SetVisible(false);
    // A layer must have all the options asked for: the upper one takes mouse events but is hidden,
    // so the search goes on to the lower one.
    EXPECT_EQ(layers.FindLayerAtPos(6, 6, LOB_VISIBLE | LOB_MOUSE_EVENTS), lower);
    layers.SetMouseEvents(false);
    EXPECT_EQ(layers.MouseDown(mbLeft, {}, 6, 6), nullptr);
}

TEST(Layers, AlphaHitSkipsTransparentPixels)
{
    TLayerCollection layers(nullptr);
    auto* below = layers.Add<TPositionedLayer>();
    below->SetLocation(FloatRect(0, 0, 4, 2));
    below->SetMouseEvents(true);
    auto* bl = layers.Add<TBitmapLayer>();
    bl->SetMouseEvents(true);
    bl->Bitmap()->SetSize(2, 1);
    bl->Bitmap()->SetPixel(0, 0, 0x00FF0000); // transparent
    // Alpha 1 is the smallest that still counts as a hit.
    bl->Bitmap()->SetPixel(1, 0, 0x01FF0000);
    bl->SetLocation(FloatRect(0, 0, 4, 2)); // each pixel 2 × 2
    EXPECT_EQ(layers.FindLayerAtPos(1, 1, LOB_MOUSE_EVENTS), bl);
    bl->SetAlphaHit(true);
    // (1, 1) falls in the left pixel, whose alpha is 0, so the hit passes through to the layer
    // below. (2, 0) is already the right pixel.
    EXPECT_EQ(layers.FindLayerAtPos(1, 1, LOB_MOUSE_EVENTS), below);
    EXPECT_EQ(layers.FindLayerAtPos(2, 0, LOB_MOUSE_EVENTS), bl);
    EXPECT_EQ(layers.FindLayerAtPos(4, 0, LOB_MOUSE_EVENTS), nullptr);
}

TEST(Layers, NoUpdateHoldsBackChangedButNotUpdate)
{
    TLog log;
    TLayerCollection layers(nullptr);
    layers.OnLayerUpdated = MakeMethod<&TLog::LayerUpdated>(&log);
    layers.OnAreaUpdated = MakeMethod<&TLog::AreaUpdated>(&log);
    auto* layer = layers.Add<TPositionedLayer>();
    layer->SetLocation(FloatRect(0, 0, 5, 5));
    EXPECT_EQ(log.updated, 1);
    // The flag is added to the existing options so that the others stay set.
    layer->SetLayerOptions(layer->LayerOptions() | LOB_NO_UPDATE);
    // Starts counting afresh, so nothing reported up to here can hide a notification that should
    // have been held back.
    log.updated = 0;
    layer->SetLocation(FloatRect(1, 1, 5, 5));
    layer->Changed();
    layer->Changed(Rect(0, 0, 2, 2));
    EXPECT_EQ(log.updated, 0);
    EXPECT_EQ(log.areas, 0);
    layer->Update();
    layer->Update(Rect(0, 0, 2, 2));
    EXPECT_EQ(log.updated, 1);
    EXPECT_EQ(log.areas, 1);
}

TEST(Layers, BitmapLayerStretchesThroughItsDrawMode)
{
    TLayerCollection layers(nullptr);
    auto* bl = layers.Add<TBitmapLayer>();
    bl->Bitmap()->SetSize(2, 1);
    bl->Bitmap()->SetPixel(0, 0, 0x66FF0000);
    bl->Bitmap()->SetPixel(1, 0, 0xFF00FF00);
    bl->Bitmap()->SetDrawMode(dmBlend);
    // Two pixels over a width of 4 make each source pixel 2 × 2: red fills columns 1 and 2, green
    // 3 and 4, and columns 0 and 5 stay blue.
    bl->SetLocation(FloatRect(1, 0, 5, 2));
    TBitmap32 buffer;
    buffer.SetSize(6, 2);
    buffer.Clear(0xFF0000FF);
    bl->PaintLayer(&buffer);
    // 0x66 of red over blue: 255 × 102 / 255 = 102 red, 255 × 153 / 255 = 153 blue, both exact.
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(buffer.Pixel(0, y), 0xFF0000FFu);
        EXPECT_EQ(buffer.Pixel(1, y), 0xFF660099u);
        EXPECT_EQ(buffer.Pixel(2, y), 0xFF660099u);
        EXPECT_EQ(buffer.Pixel(3, y), 0xFF00FF00u);
        EXPECT_EQ(buffer.Pixel(4, y), 0xFF00FF00u);
        EXPECT_EQ(buffer.Pixel(5, y), 0xFF0000FFu);
    }

    // Cropped to the owner's bitmap rectangle.
    layers.GetBitmapRect = [](TRect& r) {
        r = Rect(0, 0, 3, 1);
        return true;
    };
    bl->SetCropped(true);
    buffer.Clear(0xFF0000FF);
    bl->PaintLayer(&buffer);
    // The crop rectangle ends at column 3 and row 1, both exclusive: (2, 0) is still painted, (3,
    // 0) and (1, 1) are not.
    EXPECT_EQ(buffer.Pixel(2, 0), 0xFF660099u);
    EXPECT_EQ(buffer.Pixel(3, 0), 0xFF0000FFu);
    EXPECT_EQ(buffer.Pixel(1, 1), 0xFF0000FFu);
    // Cropping must not leave a narrowed clip rectangle behind for the layers painted afterwards.
    EXPECT_EQ(buffer.ClipRect(), buffer.BoundsRect());
}

struct TPin : TObject {
    explicit TPin(float h) : height(h) {}
    float height = 0;
    // The new rectangle comes by reference, so a handler can correct it before the band applies
    // it.
    void Resizing(TObject*, const TFloatRect&, TFloatRect& n, TRubberbandLayer::TDragState, TShiftState)
    {
        n.Bottom = n.Top + height;
    }
};

TEST(Layers, RubberbandDragsMoveAndResizeItsChild)
{
    TLayerCollection layers(nullptr);
    TCoordXForm xform{131072, 131072, 10, 5, 32768, 32768};
    layers.SetCoordXForm(&xform);
    auto* child = layers.Add<TPositionedLayer>();
    child->SetScaled(true);
    child->SetLocation(FloatRect(10, 10, 50, 40)); // viewport (30, 25, 110, 85)
    auto* band = layers.Add<TRubberbandLayer>();
    band->SetChildLayer(child);
    // The band takes over the child's Scaled setting too, so both read their locations in the same
    // coordinates.
    EXPECT_TRUE(band->Scaled());

    // A drag starts at (x, y) and moves by (dx, dy), both in viewport pixels; expected is in local
    // units. The first case moves by (20, 10), which is (10, 5) locally, so the corner (50, 40)
    // becomes (60, 45).
    struct TCase {
        int32_t x, y, dx, dy;
        TRubberbandLayer::TDragState state;
        TFloatRect expected;
    };
    // Viewport drags; the scale 2 halves them in local units.
    const TCase cases[] = {
        {110, 85, 20, 10, TRubberbandLayer::dsSizeBR, FloatRect(10, 10, 60, 45)},
        {70, 55, -8, 4, TRubberbandLayer::dsMove, FloatRect(6, 12, 46, 42)},
        {30, 25, 4, 6, TRubberbandLayer::dsSizeTL, FloatRect(12, 13, 50, 40)},
        {70, 85, 0, -10, TRubberbandLayer::dsSizeB, FloatRect(10, 10, 50, 35)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.state);
        // Puts the band back on the starting rectangle, so each case is measured from the same
        // place and not from the end of the last drag.
        band->SetLocation(FloatRect(10, 10, 50, 40));
        EXPECT_EQ(band->GetDragState(c.x, c.y), c.state);
        EXPECT_EQ(layers.MouseDown(mbLeft, {ssLeft}, c.x, c.y), band);
        layers.MouseMove({ssLeft}, c.x + c.dx, c.y + c.dy);
        layers.MouseUp(mbLeft, {}, c.x + c.dx, c.y + c.dy);
        EXPECT_EQ(child->Location(), c.expected);
        EXPECT_EQ(band->Location(), c.expected);
    }

    // MinWidth stops a shrink from the right at 20 local units.
    band->SetLocation(FloatRect(10, 10, 50, 40));
    band->SetMinWidth(20);
    layers.MouseDown(mbLeft, {ssLeft}, 110, 85);
    // 80 pixels to the left are 40 local units, which would leave no width at all. The left edge
    // stays at 10 and the right one stops at 10 + 20 = 30.
    layers.MouseMove({ssLeft}, 30, 85);
    EXPECT_EQ(child->Location(), FloatRect(10, 10, 30, 40));
    layers.MouseUp(mbLeft, {}, 30, 85);

    // OnResizing pins the height.
    TPin pin(30);
    band->OnResizing = MakeMethod<&TPin::Resizing>(&pin);
    band->SetLocation(FloatRect(10, 10, 50, 40));
    layers.MouseDown(mbLeft, {ssLeft}, 110, 85);
    // The drag by (20, 20) asks for (10, 10, 60, 50); the handler then sets the bottom to 10 + 30
    // = 40.
    layers.MouseMove({ssLeft}, 130, 105);
    layers.MouseUp(mbLeft, {}, 130, 105);
    EXPECT_EQ(child->Location(), FloatRect(10, 10, 60, 40));

    // Without its child the band still drags itself.
    delete child;
    band->SetLocation(FloatRect(10, 10, 50, 40));
    layers.MouseDown(mbLeft, {ssLeft}, 70, 55);
    // The band keeps its scaling after the child is gone, so 2 pixels still move it by 1 local
    // unit.
    layers.MouseMove({ssLeft}, 72, 55);
    layers.MouseUp(mbLeft, {}, 72, 55);
    EXPECT_EQ(band->Location(), FloatRect(11, 10, 51, 40));
}

TEST(Layers, RubberbandPaintsItsHandles)
{
    TLayerCollection layers(nullptr);
    auto* band = layers.Add<TRubberbandLayer>();
    band->SetHandles(TRBHandles{rhCorners});
    band->SetHandleSize(1);
    // No transform is set, so local and viewport coordinates are the same and the corners lie on
    // (2, 2) and (6, 6).
    band->SetLocation(FloatRect(2, 2, 6, 6));
    TBitmap32 buffer;
    buffer.SetSize(8, 8);
    buffer.Clear(0xFF102030);
    band->PaintLayer(&buffer);
    // A corner handle covers (x - 1, y - 1) to (x + 1, y + 1) exclusive: framed 2 × 2, so all frame.
    EXPECT_EQ(buffer.Pixel(1, 1), clBlack32);
    EXPECT_EQ(buffer.Pixel(2, 2), clBlack32);
    // Belongs to the lower right handle, which covers columns and rows 5 and 6.
    EXPECT_EQ(buffer.Pixel(5, 5), clBlack32);
    EXPECT_EQ(buffer.Pixel(3, 3), 0xFF102030u); // no frame, no fill inside
    // The middle of the top edge, where a side handle would be if the set held more than the
    // corners.
    EXPECT_EQ(buffer.Pixel(4, 2), 0xFF102030u); // no side handle
}

} // namespace
} // namespace vx
