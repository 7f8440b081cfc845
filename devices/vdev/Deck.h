#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One finger of a card's holder, as the card's description gives it.
struct DeckFinger {
    int code = 0;        // finger position code on the card
    quint64 seed = 0;    // fpsim master of the holder's finger
    QString fingerClass; // arch | tented-arch | left-loop | right-loop | whorl
    QString image;       // or a real print (absolute path)
};

// A card of the deck: its card file and, when there is one, its description.
struct DeckCard {
    QString id;       // file name without extension
    QString cardPath; // the card file (.card)
    QString jsonPath; // the description beside it; empty when there is none
    int type = -1;    // 0 resident card, 1 permit, 2 foreigner's card; -1 unknown
    QString holder;   // the holder's name as the description gives it
    QVector<DeckFinger> fingers;
};

// The card deck: pairs of <id>.card and <id>.json in one directory.
class Deck {
public:
    explicit Deck(QString directory);

    // READERDESK_DECK_DIR, or the deck of the source tree this vdev was built from.
    static QString defaultDirectory();

    const QString &directory() const { return m_directory; }
    QStringList ids() const;
    // A deck id, or the path of a .card or .json file. False with a message on failure.
    bool find(const QString &what, DeckCard &card, QString &error) const;
    // The card at `cardPath`, with its description when one lies beside it.
    static bool load(const QString &cardPath, DeckCard &card, QString &error);

private:
    QString m_directory;
};

// The Chinese name of a finger position code, as the station names fingers.
QString fingerName(int code);
