#include "forms/FileCtrl.h"

#include "rtl/SysUtilsFiles.h"

#include <QApplication>
#include <QFileDialog>

namespace vx {

bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setWindowTitle(QString::fromStdString(caption));
    const std::string start = !directory.empty() && DirectoryExists(directory) ? directory : root;
    if (!start.empty())
        dialog.setDirectory(QString::fromStdString(start));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    directory = dialog.selectedFiles().front().toStdString();
    return true;
}

} // namespace vx
