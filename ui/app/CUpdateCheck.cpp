/*
 * Asks the update server for "/products.ini" and caps the answer at 64 KiB. It reads section V,
 * key V with a profile-style INI reader and sets the new-version flag from the result. Start
 * allows one request at a time, and readyRead gathers the answer as it arrives. OnFinished reads
 * what is left, compares the value with kThisVersion and always sets Done.
 */
#include "ui/app/CUpdateCheck.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <climits>

#include "disk/CDataBase.h"

namespace {
bool SameName(const QByteArray& a, const std::string& b) {
    return a.trimmed().toLower() == QByteArray::fromStdString(b).toLower();
}

// Only digits at the start count and the scan stops at the first other character, so "-5" or "x1"
// give 0. The value is clamped, so "99999999999" gives 2147483647.
int LeadingNumber(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        number = std::min<int64_t>(number * 10 + (c - '0'), INT_MAX);
    }
    return int(number);
}
}  // namespace

int ReadProfileInt(const QByteArray& text, const std::string& section, const std::string& key) {
    bool inSection = false;
    // Splitting on line feeds and trimming also removes the carriage return of CRLF lines. Keys
    // before any section header never match, and the first matching key wins.
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            const int close = line.indexOf(']');
            // A line starting with '[' but lacking ']' is skipped and does not change the current
            // section.
            if (close > 0) inSection = SameName(line.mid(1, close - 1), section);
            continue;
        }
        const int equals = line.indexOf('=');
        if (inSection && equals > 0 && SameName(line.left(equals), key)) return LeadingNumber(line.mid(equals + 1));
    }
    return 0;
}

CUpdateCheck::CUpdateCheck(QObject* parent) : QObject(parent), m_pNetwork(new QNetworkAccessManager(this)) {}

CUpdateCheck::~CUpdateCheck() {
    // A check still under way ends with its owner.
    if (m_pReply) {
        // Disconnecting first keeps the finished signal that abort raises from reaching
        // OnFinished.
        m_pReply->disconnect(this);
        m_pReply->abort();
    }
}

void CUpdateCheck::Start(const QString& server) {
    if (m_pReply) return;  // one check at a time
    m_bDone = 0;
    m_answer.clear();
    const QUrl url(server + QStringLiteral("/products.ini"));
    // Only plain http is accepted. Any other address ends at once as done and leaves the flag
    // untouched.
    if (server.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("http")) {
        m_bDone = 1;
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_nTimeoutMs);
    m_pReply = m_pNetwork->get(request);
    connect(m_pReply, &QNetworkReply::readyRead, this, [this] {
        // The read takes at most one byte past the limit, just enough to tell that the answer is
        // too long. For example, with 65530 bytes held, it reads up to 7.
        m_answer += m_pReply->read(kMaxAnswerBytes + 1 - m_answer.size());
        if (m_answer.size() > kMaxAnswerBytes) m_pReply->abort();
    });
    connect(m_pReply, &QNetworkReply::finished, this, &CUpdateCheck::OnFinished);
}

void CUpdateCheck::OnFinished() {
    QNetworkReply* reply = m_pReply;
    // m_pReply is cleared first so that Start can begin a new check. The reply is deleted later
    // because this slot runs inside its own signal.
    m_pReply = nullptr;
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError && m_answer.size() <= kMaxAnswerBytes) {
        m_answer += reply->read(kMaxAnswerBytes + 1 - m_answer.size());
        // The flag is written only for a complete answer. A value of 6400 sets it to 1, while a
        // missing key reads as 0 and clears it.
        if (m_answer.size() <= kMaxAnswerBytes)
            CDataBase::GetInstance()->m_bNewVersionAvailable = ReadProfileInt(m_answer, "V", "V") > kThisVersion ? 1 : 0;
    }
    m_bDone = 1;
}
