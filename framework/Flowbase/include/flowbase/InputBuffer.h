#pragma once

#include <flowbase/MetaTypes.h>
#include <flowbase/api.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <list>

// Queue of one engine input: collects the blocks handed to the engine controller and yields
// them one processing cycle at a time.
class FLOWBASE_API InputBuffer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isDataAvailable() const = 0;
    virtual bool isBFFormat() const = 0;
    virtual int pop() = 0;
};

// Time-series input: float blocks of any number of rows in, blocks of exactly size1 rows
// (samples per cycle) by size2 columns (channels) out; a remainder waits for the next insert.
class FLOWBASE_API InputBufferTS : public InputBuffer
{
    Q_OBJECT

public:
    // A controller given here gets this buffer's sig_received forwarded to its own.
    InputBufferTS(QObject* controller, bool reliabilityOn);

    // 0, or -1 (buffer unchanged) for an empty matrix, a wrong column count or size1 not set.
    int insert(const ublas_matrix_fc& data, const ublas_matrix_fc& reliab);
    // The same for a column-major rows x cols block seen through pointers (nothing is kept of
    // them). Without reliab a buffer with reliability takes 1 for every value when unitReliab
    // is set, and refuses the block otherwise.
    int insert(const float* data, const float* reliab, size_t rows, size_t cols, bool unitReliab);
    // The same as the pointer form of insert, for a block that stays valid until keepLent():
    // its whole cycles are yielded from where it lies, without a copy. The rows before them that
    // complete the kept rest, and the rows after them, are copied as insert copies them.
    int lend(const float* data, const float* reliab, size_t rows, size_t cols, bool unitReliab);
    // Copies the cycles left of a lent block into blocks of the buffer's own (nothing when none).
    void keepLent();
    // Oldest block; throw std::length_error when there is none (check isDataAvailable first).
    const ublas_matrix_fc& frontData() const;
    const ublas_matrix_fc& frontReliab() const;
    // The oldest block into data and, when given, its reliabilities into reliab (each resized
    // only when its shape differs); throws as frontData.
    void copyFront(ublas_matrix_fc& data, ublas_matrix_fc* reliab) const;
    int pop() override;
    // Only while the buffer holds nothing.
    int setSize1(int size1);
    int setSize2(int size2);
    int getSize1() const { return size1; }
    int getSize2() const { return size2; }
    bool isReliabilityOn() const { return reliabilityOn; }
    bool isDataAvailable() const override { return !list_data.empty() || lentCycles > 0; }
    bool isBFFormat() const override { return false; }

signals:
    void sig_received(QString inputName, ublas_matrix_fc data, ublas_matrix_fc reliab, bool skipFlag,
                      boost::posix_time::ptime timeStamp);

private:
    bool holdsData() const;
    // 0 when the pointer form of insert may take the block; -1 after its critical line.
    int checkArray(const float* data, const float* reliab, size_t rows, size_t cols, bool unitReliab) const;
    // Cuts a checked block into cycles (reliab read only with reliability; null: all 1).
    int cut(const float* data, const float* reliab, size_t rows, size_t cols);
    // The oldest lent cycle into m (resized only when its shape differs); from reliab: its
    // reliabilities, every one 1 without them.
    void copyLent(ublas_matrix_fc& m, bool reliab) const;

    std::list<ublas_matrix_fc> list_data;
    std::list<ublas_matrix_fc> list_reliab;
    // Popped blocks kept for the next inserts, so that a steady stream allocates nothing.
    std::list<ublas_matrix_fc> spare_data;
    std::list<ublas_matrix_fc> spare_reliab;
    ublas_matrix_fc restData;
    ublas_matrix_fc restReliab;
    int size1 = -1;
    int size2 = -1;
    bool reliabilityOn;
    // A lent block: lentCycles whole cycles from row lentFirst, after the blocks of list_data.
    const float* lentData = nullptr;
    const float* lentReliab = nullptr; // null: every value 1
    size_t lentRows = 0;
    size_t lentCols = 0;
    size_t lentFirst = 0;
    size_t lentCycles = 0;
    // The oldest lent cycle as frontData and frontReliab hand it out.
    mutable ublas_matrix_fc lentFront;
    mutable ublas_matrix_fc lentFrontReliab;
};

// Binary input: a queue of byte blocks.
class FLOWBASE_API InputBufferBF : public InputBuffer
{
    Q_OBJECT

public:
    InputBufferBF() = default;

    // One length: the whole array is one block; otherwise consecutive blocks of the listed lengths.
    int insert(QByteArray dataBlocks, QList<int> blockLengths);
    const QByteArray& frontDataBlock() const;
    int pop() override;
    bool isDataAvailable() const override { return !list_DataBlock.empty(); }
    bool isBFFormat() const override { return true; }

private:
    std::list<QByteArray> list_DataBlock;
};
