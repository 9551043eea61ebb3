// Throughput of enciphering and armouring 1 MiB, and of decoding a 1 MiB order,
// each against a bare loop of the same dependent table look-ups, in the same run.
//   crypto_bench [repetitions]
#include "crypto/Armour.h"
#include "crypto/SubstCipher.h"
#include "decode/OrderDecoder.h"
#include "mail/OrderMessage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One mebibyte, 1,048,576 bytes. It is the size of the enciphered source and of the comment that
// carries the order, and it is the divisor that turns byte counts into MiB/s.
constexpr std::size_t MiB = 1 << 20;

// Each bare-chain result is added into this volatile, so the compiler has to compute every chain
// and cannot drop the baseline loop as unused work.
volatile unsigned sink = 0;

// The chain of encodeBuffer with nothing around it: each look-up waits for the one before.
unsigned bareChain(const std::string &source, const crypto::SubstTable &table, unsigned a)
{
    // The bytes are read as unsigned char, so each one adds 0..255 to the index sum before the
    // mask.
    const auto *bytes = reinterpret_cast<const unsigned char *>(source.data());
    // Every index depends on the previous look-up c, so the loads cannot overlap. The seed a
    // starts the chain, for example a = 3 begins at table[3]. main passes the repetition number as
    // a, so no two runs compute the same chain.
    unsigned c = table[a & 255];
    for (std::size_t i = 0; i < source.size(); ++i)
        c = table[(a + c + bytes[i]) & 255];
    return c;
}

double medianSeconds(std::vector<double> samples)
{
    // The function sorts its own copy. With an even count it returns the upper of the two middle
    // samples, so four samples give index 2. The sample list is never empty here, because
    // repetitions is at least 1.
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Runs prepare (untimed) and then work (timed), repetitions times; the median in seconds.
double measure(int repetitions, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> samples;
    for (int i = 0; i < repetitions; ++i) {
        // prepare runs before the clock starts, so refilling the buffer is not counted in the
        // sample.
        prepare();
        const auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return medianSeconds(samples);
}

double mibPerSecond(std::size_t bytes, double seconds)
{
    // For example, 1 MiB in 0.002 s gives 1048576 / 1048576 / 0.002 = 500 MiB/s.
    return static_cast<double>(bytes) / MiB / seconds;
}

}

int main(int argc, char **argv)
{
    // With no argument there are 41 runs. A non-number or 0 read by atoi is raised to 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;

    // The seed is fixed, so every run enciphers the same pseudo-random megabyte. The cast below
    // keeps only the low byte of each 32-bit draw.
    std::mt19937 random(7);
    std::string source(MiB, '\0');
    for (char &b : source)
        b = static_cast<char>(random());
    crypto::SubstTable table{};
    // Only the low 16 bits of the key reach makeSubstTable.
    crypto::makeSubstTable(table, 918273 & 0xFFFF);

    // Baseline and contenders alternate inside one loop, so that both see the same machine.
    std::string work;
    // The capacity is reserved above MiB, so each prepare's assign of the 1 MiB source fits
    // without reallocating.
    work.reserve(MiB + 2);
    // lines is left holding its strings between encodeArmour runs. encodeArmourFresh resets it to
    // an empty vector in its untimed step, which the printout reports as every line allocated.
    std::vector<std::string> lines;
    std::vector<double> bare, encodeArmour, encodeArmourFresh, encodeOnly, armourOnly;
    for (int i = 0; i < repetitions; ++i) {
        bare.push_back(measure(
            1, [] {}, [&] { sink = sink + bareChain(source, table, static_cast<unsigned>(i)); }));
        encodeArmour.push_back(measure(
            1, [&] { work.assign(source); },
            [&] {
                crypto::encodeBuffer(work, table);
                crypto::armourLines(lines, work);
            }));
        encodeArmourFresh.push_back(measure(
            1,
            [&] {
                work.assign(source);
                lines = {};
            },
            [&] {
                crypto::encodeBuffer(work, table);
                crypto::armourLines(lines, work);
            }));
        encodeOnly.push_back(measure(
            1, [&] { work.assign(source); }, [&] { crypto::encodeBuffer(work, table); }));
        // This step has no prepare, so it armours whatever work holds after encodeOnly, which is
        // the enciphered megabyte.
        armourOnly.push_back(measure(
            1, [] {}, [&] { crypto::armourLines(lines, work); }));
    }
    const double bareSeconds = medianSeconds(bare);
    const double encodeSeconds = medianSeconds(encodeArmour);
    const double freshSeconds = medianSeconds(encodeArmourFresh);

    // A 1 MiB order: its comments carry the megabyte.
    OrderFields order;
    order.company = "Acme";
    order.cardNo = "1234 5678 9012 3456";
    order.phone = "555";
    order.email = "ann@acme.example";
    order.dateText = "12-Dec-2026";
    std::string comment(MiB, 'x');
    for (std::size_t i = 0; i < comment.size(); i += 61)
        comment[i] = static_cast<char>(' ' + random() % 95);
    order.commentLines = {comment};
    const auto body = makeOrderMessage(order, 1'797'109'744u, 918273u);
    std::string message;
    // The message is the body lines joined with CRLF.
    for (const std::string &line : *body)
        message += line + "\r\n";
    std::vector<double> decodeSamples, bareForDecode;
    // The summed length of the decoded fields is the divisor for decode throughput, rather than
    // the size of the message.
    std::size_t recordBytes = 0;
    for (int i = 0; i < repetitions; ++i) {
        bareForDecode.push_back(measure(
            1, [] {}, [&] { sink = sink + bareChain(source, table, static_cast<unsigned>(i)); }));
        decodeSamples.push_back(measure(
            1, [] {},
            [&] {
                const decode::DecodedOrder decoded = decode::decodeOrderMessage(message, 918273u);
                // The total is reset on each run, so after the loop it holds the last run's total.
                recordBytes = 0;
                for (const std::string &field : decoded.fields)
                    recordBytes += field.size();
            }));
    }
    const double decodeBare = medianSeconds(bareForDecode);
    const double decodeSeconds = medianSeconds(decodeSamples);

    std::printf("crypto_bench: medians of %d runs, 1 MiB each\n", repetitions);
    std::printf("  bare chain of look-ups         %8.1f MiB/s  (baseline)\n", mibPerSecond(MiB, bareSeconds));
    std::printf("  encodeBuffer + armourLines     %8.1f MiB/s  ratio %.2f (target >= 0.80)\n",
                mibPerSecond(MiB, encodeSeconds), bareSeconds / encodeSeconds);
    std::printf("    same, into an empty list     %8.1f MiB/s  ratio %.2f (every line allocated)\n",
                mibPerSecond(MiB, freshSeconds), bareSeconds / freshSeconds);
    std::printf("    parts: encodeBuffer %.2f ms, armourLines %.2f ms, bare chain %.2f ms\n",
                medianSeconds(encodeOnly) * 1e3, medianSeconds(armourOnly) * 1e3, bareSeconds * 1e3);
    std::printf("  bare chain (decoder's run)     %8.1f MiB/s  (baseline)\n", mibPerSecond(MiB, decodeBare));
    // The ratio compares cost per byte: bare seconds per MiB against decode seconds per record
    // byte. For example, 1 ms per MiB bare and 2 ms for a 1 MiB record gives 0.50.
    std::printf("  decodeOrderMessage, %zu-byte record  %8.1f MiB/s  ratio %.2f (target >= 0.80)\n", recordBytes,
                mibPerSecond(recordBytes, decodeSeconds), (decodeBare / MiB) / (decodeSeconds / recordBytes));
    return 0;
}
