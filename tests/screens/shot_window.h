#pragma once
// The window a screenshot of the operator's windows is taken of: a core
// object of its own on a fresh data folder in the language asked for, and the
// window (or dialog) under test held inside at its size.

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/language/language.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

class ShotWindow : public QWidget {
public:
    // language: "zh" or "en"; language_dir: the shipped language files.
    ShotWindow(const QString& language, const QString& language_dir) {
        sd::TDMOptions o;
        o.data_dir = dir_.path();
        o.dialog = &dlg_;
        dm_ = std::make_unique<sd::TDM>(o);
        sd::ensure_language_files(dm_->FPath_language, {language_dir});
        dm_->language().load_language(language == QLatin1String("en") ? sd::kLanguageEnglish : sd::kLanguageChinese);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }
    ~ShotWindow() override {
        // The windows go before the core object they use.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    }
    sd::TDM& dm() { return *dm_; }
    sd::IDialog& dlg() { return dlg_; }
    // A window at the given size.
    void hold(QWidget* w, QSize size) {
        w->setWindowFlags(Qt::Widget);
        layout_->addWidget(w);
        resize(size);
    }
    // A dialog at its own size.
    void hold(QDialog* d) {
        d->setWindowFlags(Qt::Widget);
        layout_->addWidget(d);
        d->adjustSize();
        resize(d->sizeHint().expandedTo(d->minimumSize()));
    }

private:
    QTemporaryDir dir_;
    sd::TRecordingDialog dlg_;
    std::unique_ptr<sd::TDM> dm_;
    QVBoxLayout* layout_;
};
