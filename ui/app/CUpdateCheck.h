#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

// The integer of `key` in `section` of an INI text, read the way the desktop's profile
// reader does: names compared without case, leading digits of the value, 0 when the
// section, the key or a number is missing or the number is negative.
int ReadProfileInt(const QByteArray& text, const std::string& section, const std::string& key);

// Asks the update server whether a newer version exists: fetches "/products.ini" over
// HTTP, reads section "V", key "V", and sets the application state's new-version flag when
// the value is above the version of this program. The file is read in memory, nothing is
// written anywhere, and the request ends with its owner (the main window). Every failure
// ends the check silently.
class CUpdateCheck : public QObject {
public:
    static constexpr int kThisVersion = 6325;
    static constexpr int kDefaultTimeoutMs = 15000;
    // The most of the answer that is read; a longer one is no update file.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

    explicit CUpdateCheck(QObject* parent = nullptr);
    ~CUpdateCheck() override;

    // Starts the check against `server` ("http://host:port"); an empty address checks
    // nothing.
    void Start(const QString& server);
    void SetTimeoutMs(int ms) { m_nTimeoutMs = ms; }
    // Set once the check has ended, whatever its outcome.
    const std::atomic<int>& Done() const { return m_bDone; }

private:
    void OnFinished();

    QNetworkAccessManager* m_pNetwork;
    QNetworkReply* m_pReply = nullptr;
    QByteArray m_answer;
    int m_nTimeoutMs = kDefaultTimeoutMs;
    std::atomic<int> m_bDone{0};
};
