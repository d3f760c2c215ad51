// The scene tools' cursors as Qt shows them: the screen's slot 15, set by the tools engine, is Qt's cursor of the
// tool's picture with its hot spot.
#include "forms/qt/ControlWidgets.h"
#include "ide/shell/IDEResources.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEEngineForTools.h"
#include "kernel/ProgramSettings.h"
#include "kernel/VelmarWorld.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

TEST(ToolCursor, TheToolsCursorSlotIsQtsCursorOfTheToolsPictureAndHotSpot)
{
    Application()->Initialize();
    TComponent owner(nullptr);
    auto settings = std::make_unique<TProgramSettings>();
    new TProgramModule(&owner);
    auto* container = new TVelmarWorld(&owner);
    auto engine = std::make_unique<TIDEEngine>(container->TimeEventsEngine());
    const struct {
        int Kind;
        const char* Cursor;
    } cases[] = {{1, "CursorMove"}, {0, "Cursornormal"}, {8, "CursorMaterial"}};
    for (const auto& c : cases) {
        engine->ToolsManager()->SetTool(c.Kind);
        TBitmap picture;
        TPoint hotSpot;
        ASSERT_TRUE(LoadIDECursorResource(c.Cursor, picture, hotSpot)) << c.Cursor;
        const QCursor cursor = QtCursorOf(15);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << c.Cursor;
        EXPECT_EQ(cursor.hotSpot(), QPoint(hotSpot.X, hotSpot.Y)) << c.Cursor;
        const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.width(), 32) << c.Cursor;
        ASSERT_EQ(image.height(), 32) << c.Cursor;
        // Pixel for pixel the tool's picture, alpha included.
        int differing = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const TBGRA p = picture.GetPixelBGRA(x, y);
                differing += image.pixel(x, y) != qRgba(p.R, p.G, p.B, p.A) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << c.Cursor;
    }
    engine.reset();
}

} // namespace
} // namespace vx
