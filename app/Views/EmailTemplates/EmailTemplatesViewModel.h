#pragma once

#include "Views/ScreenModel.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The organization's e-mail templates: the list, what each kind of e-mail is
// and which placeholders it may use.
class EmailTemplatesViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList templates READ templates NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)

public:
    struct Meta
    {
        const char *name;
        const char *sentWhen;
        QStringList variables;
    };
    // The seven kinds of e-mail by template key.
    static const QHash<QString, Meta> &meta();
    // Placeholder name -> the preview's sample value.
    static const QHash<QString, QString> &sampleValues();
    // `text` with every known placeholder replaced by its sample value.
    static QString renderSample(const QString &text);

    explicit EmailTemplatesViewModel(QObject *parent = nullptr);
    QVariantList templates() const;
    bool loading() const { return m_loading; }
    Q_INVOKABLE void load();

signals:
    void rowsChanged();

private:
    struct Template
    {
        QString id;
        QString key;
        QString subject;
        QString body;
    };
    QCoro::Task<> runLoad();
    QList<Template> m_templates;
    bool m_loading = true;
};

// One template's subject and body. Saving sends both trimmed; a save the
// backend's rules left without effect is a failure.
class EmailTemplateEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap template READ templateRow WRITE setTemplateRow NOTIFY changed)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY changed)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // E-mail templates are the organization's: edited with the right for the organization as a whole.
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    explicit EmailTemplateEditorModel(QObject *parent = nullptr);
    QVariantMap templateRow() const { return m_template; }
    void setTemplateRow(const QVariantMap &row);
    QString subject() const { return m_subject; }
    void setSubject(const QString &subject);
    QString body() const { return m_body; }
    void setBody(const QString &body);
    bool dirty() const;
    bool canSave() const;
    bool editable() const;
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error; }

    Q_INVOKABLE void appendPlaceholder(const QString &name);
    Q_INVOKABLE void save();

signals:
    void changed();
    void saved();

private:
    QCoro::Task<> runSave(QString id, QString subject, QString body);
    QVariantMap m_template;
    QString m_subject;
    QString m_body;
    bool m_busy = false;
    QString m_error;
};

// The preview of a subject and body on sample values.
class EmailPreviewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subject MEMBER m_subject NOTIFY changed)
    Q_PROPERTY(QString bodyText MEMBER m_body NOTIFY changed)
    Q_PROPERTY(QString renderedSubject READ renderedSubject NOTIFY changed)
    // [{text, link}], link true for a paragraph that is one web address.
    Q_PROPERTY(QVariantList paragraphs READ paragraphs NOTIFY changed)

public:
    explicit EmailPreviewModel(QObject *parent = nullptr) : QObject(parent) {}
    QString renderedSubject() const { return EmailTemplatesViewModel::renderSample(m_subject); }
    QVariantList paragraphs() const;

signals:
    void changed();

private:
    QString m_subject;
    QString m_body;
};
