/*
 * Answers each download request of the profile with a save dialog and later reports the outcome in
 * a box. handleDownloads builds the offered path with downloadTarget, waits for the user's choice,
 * and sets folder and name on the request before accepting it. reportWhenDone is connected before
 * the accept, so even a quick finish is noticed. The owner is passed as a function and called for
 * each dialog or box, because the window may not exist yet when the handler is installed.
 */
#include "shell/downloads.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "platform/paths.h"

namespace {

void showBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  auto* box = new QMessageBox(icon, caption, text, QMessageBox::Ok, owner);
  // open() returns at once and no pointer to the box is kept, so it has to delete itself when
  // closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();  // not modal to the loop: the shell keeps answering its messages
}

void reportWhenDone(QWebEngineDownloadRequest* download, QWidget* (*owner)()) {
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download,
                   [download, owner] {
                     if (!download->isFinished()) return;
                     const QString path =
                         QDir(download->downloadDirectory()).filePath(download->downloadFileName());
                     // A cancelled download finishes too, but it matches neither state and so ends
                     // without a box.
                     if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
                       showBox(owner(), QMessageBox::Information, "File Download",
                               QString::fromStdString(downloadDoneText(path.toStdString())));
                     } else if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
                       showBox(owner(), QMessageBox::Warning, "File Download",
                               "File \"" + path + "\" could not be downloaded: " +
                                   download->interruptReasonString());
                     }
                   });
}

}  // namespace

std::string downloadTarget(const std::string& documentsFolder, const std::string& suggestedName) {
  // Without this test an empty name would give the folder followed by a bare slash instead of no
  // path.
  if (suggestedName.empty()) return "";
  return documentsFolder + "/" + suggestedName;
}

std::string downloadDoneText(const std::string& path) {
  return "File \"" + path + "\" downloaded successfully.";
}

void handleDownloads(QWebEngineProfile* profile, QWidget* (*owner)()) {
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [owner](QWebEngineDownloadRequest* download) {
    const std::string documents = platform::documentsFolderPath();
    QDir().mkpath(QString::fromStdString(documents));
    // Only the name part of what the server suggests: it may not pick the folder.
    const std::string name = QFileInfo(download->suggestedFileName()).fileName().toStdString();
    const QString offered = QString::fromStdString(downloadTarget(documents, name));
    // The dialog runs while the request waits: a request left unanswered when
    // this handler returns is cancelled.
    const QString chosen = QFileDialog::getSaveFileName(owner(), "Save File", offered);
    // An empty result means the user dismissed the dialog.
    if (chosen.isEmpty()) {
      download->cancel();
      return;
    }
    const QFileInfo target(chosen);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    reportWhenDone(download, owner);
    download->accept();
  });
}
