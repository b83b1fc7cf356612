#pragma once
// Base of every server request: one object for one call to one endpoint. Owns its
// client, turns what the client reports into failed() or the subclass's reader, and
// routes the special statuses to the process-wide hooks.

#include "api/api-error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <jansson.h>

class CorvaneApiClient;

class CorvaneApiRequest : public QObject
{
    Q_OBJECT
public:
    enum Method { PostForm = 0, Get = 1, PutForm = 2, Delete = 3, PostMultipart = 4, GetJson = 5, Download = 6 };

    using RepoPasswordHandler = int (*)(QString repoId);
    using StatusHandler = void (*)();
    // Whether a request's token is the current account's.
    using AccountTokenCheck = bool (*)(const QString &token);

    CorvaneApiRequest(const QUrl &url, int method, const QString &token);
    ~CorvaneApiRequest() override;

    // Hooks for 468, 495, 401, 499 and 403 (access denied); null ones are skipped.
    static void setGlobalHandlers(RepoPasswordHandler repoPassword, StatusHandler verifyInvalid,
                                  StatusHandler tokenInvalid, StatusHandler versionCheck,
                                  StatusHandler accessControlInvalid);
    // The hooks hear only refusals of requests that carried the current
    // account's token (one of an earlier login, or of another account, fails
    // as it is). Unset, every token counts as the current one.
    static void setAccountTokenCheck(AccountTokenCheck check);
    // A library or commit id as one literal URL path segment, so that an id from
    // outside cannot reach another endpoint; real ids come out unchanged. Use it
    // for every id put into a URL path.
    static QString pathId(const QString &id);

    void addFormParam(const QString &name, const QString &value);
    void send();
    void abort();
    void setUploadFile(const QString &parentDir, const QString &fileName, const QString &localPath,
                       int makeParentDir);
    void setUpdateFile(const QString &targetFile, const QString &fileName,
                       const QString &localPath, int makeParentDir);
    void setNoVersionHeaders(bool noVersionHeaders);
    void setNoTimeout(bool noTimeout);
    void setTimeout(const int &ms);
    void setChunk(quint64 offset, quint64 length, quint64 total);
    void setUploadId(QString id);
    // The validator (ETag or date) of the content a resumed download continues.
    void setIfRange(const QByteArray &validator);
    // The account's server, for a request made from an address that the server
    // handed out: elsewhere the address goes unsigned, and its refusals reach
    // no status hook.
    void setServer(const QUrl &server);
    // A public address (the installer): nothing of the account's server goes with it.
    void setUnsigned(bool noSigning);
    // The reply body; it can be read again after a reader has read it this way.
    QByteArray readBody();
    void setTagValue(int value);
    int tagValue() const;
    void setTagText(const QString &text);
    QString tagText() const;

signals:
    void failed(const ApiError &error);
    void readyRead(QNetworkReply *reply);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(qint64 bytesGet, qint64 bytesTotal);

protected:
    // Sends the same request again on the same client (after an accepted 468).
    void resend();
    // Callers own the result (json_decref). Clear logBody for replies that carry
    // a credential or a link: the debug line then shows only the size.
    json_t *parseReplyJson(QNetworkReply &reply, json_error_t *error, bool logBody = true);
    json_t *parseBodyJson(const QByteArray &body, json_error_t *error, bool logBody = true);

protected slots:
    virtual void requestSuccess(QNetworkReply &reply) = 0;
    // Connected by name, so a subclass that declares its own onReadyRead gets the data.
    void onReadyRead(QNetworkReply *reply);
    void onNetworkError(const QNetworkReply::NetworkError &error, const QString &errorString);
    void onHttpError(int code);
    void onAbortHttp();
    void onVerifyInvalid();
    void onTokenInvalid();
    void onAccessControlInvalid();
    void onVersionCheck();
    void onRepoPasswordTimeOut(QString repo_msg);

protected:
    bool aborted = false;
    qint64 rangeStart = -1;
    qint64 rangeEnd = -1;
    QUrl url;
    QList<QPair<QString, QString>> formParams;
    int method;
    QString token;
    QString uploadFileName;
    QString parentDir;
    QString uploadId;
    QString targetFile;
    QString localPath;
    int makeParentDir = 0;

private:
    void connectClient();
    bool forCurrentAccount() const;
    void issue(bool firstSending);
    QByteArray formBody() const;
    void setMultipartFields(const QString &dir, const QString &target, const QString &fileName,
                            const QString &path, int makeParent);

    CorvaneApiClient *client;
    int m_tagValue = 0;
    QString m_tagText;
};
