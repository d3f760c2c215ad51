// The reference the player's start is measured against: the least a Qt program does to show an OpenGL picture, a
// window of the player's size cleared to one colour every frame.
#include <QGuiApplication>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>

namespace {

class TClearedWindow : public QOpenGLWindow, protected QOpenGLFunctions {
protected:
    void initializeGL() override { initializeOpenGLFunctions(); }
    void paintGL() override
    {
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    TClearedWindow window;
    window.setTitle("Reference GL window");
    window.resize(506, 412);
    window.show();
    return application.exec();
}
