#include "unpack/filter_queue.h"

#include <cstring>

#include "unpack/format_tables.h"
#include "unpack/lz_decoder.h"

bool FilterQueue::Add(BitReader& r, uint32_t recordBytes, uint32_t flags, uint32_t writePos,
                      uint32_t flushedPos) {
    uint32_t n = last_;
    if (flags & kFilterNumberFollows) {
        uint32_t number = r.ReadNumber();
        if (number == 0) {
            Reset();
            n = 0;
        } else {
            n = number - 1;
        }
    }
    if (n > definitions_.Size() || n > oldLengths_.Size() || Full()) return false;
    last_ = n;
    bool newFilter = n == definitions_.Size();

    if (newFilter) {
        definitions_.Push(std::unique_ptr<FilterDefinition>(new FilterDefinition));
        oldLengths_.Push(0);
    } else {
        definitions_[n]->execCount++;
    }
    FilterDefinition* definition = definitions_[n];
    // A rejected record takes back what it added, so that neither its entry nor a new
    // definition without a program can ever run.
    auto reject = [&](size_t slot) {
        delete pending_[slot].entry;
        pending_.Resize(slot);
        waiting_--;
        if (newFilter) {
            definitions_.Truncate(definitions_.Size() - 1);
            oldLengths_.Resize(oldLengths_.Size() - 1);
        }
        return false;
    };

    // The gaps count as closed from here on (NextSlot).
    records_++;
    if (pending_.Size() - waiting_ > waiting_) Squeeze();
    size_t slot = pending_.Size();
    FilterEntry* entry = new FilterEntry;
    pending_.Push(Slot{entry, 0});
    waiting_++;
    entry->execCount = definition->execCount;

    uint32_t start = r.ReadNumber();
    if (flags & kFilterFarStart) start += kFilterStartOffset;
    entry->blockStart = (start + writePos) & kLzWindowMask;
    entry->blockLength = (flags & kFilterLengthFollows) ? r.ReadNumber() : oldLengths_[n];
    entry->nextWindow =
        flushedPos != writePos && start >= ((flushedPos - writePos) & kLzWindowMask);
    oldLengths_[n] = entry->blockLength;

    uint32_t registers[kVmInitRegisters] = {};
    registers[3] = kVmGlobalAddress;
    registers[4] = entry->blockLength;
    registers[5] = entry->execCount;
    if (flags & kFilterRegistersFollow) {
        uint32_t mask = r.ReadBits(kVmInitRegisters);
        for (int i = 0; i < kVmInitRegisters; i++) {
            if (mask & (1u << i)) registers[i] = r.ReadNumber();
        }
    }

    if (newFilter) {
        uint32_t size = r.ReadNumber();
        if (size == 0 || size >= 0x10000) return reject(slot);
        // Every encoder puts the code in the record. Code claimed beyond the record's end
        // would read as zeros, a prepared list of many commands for a few bytes of input:
        // such a record is damaged.
        uint64_t codeEnd =
            uint64_t{static_cast<uint32_t>(r.bytePos)} * 8 + r.bitPos + uint64_t{size} * 8;
        if (codeEnd > uint64_t{recordBytes} * 8) return reject(slot);
        code_.Resize(size);
        for (uint32_t i = 0; i < size; i++) code_[i] = static_cast<uint8_t>(r.ReadBits(8));
        vm_.Prepare(code_.Data(), size, definition->program);
    }

    FilterProgram& program = entry->program;
    program.ShareCommands(definition->program);
    memcpy(program.initRegisters, registers, sizeof(registers));
    // The definition's static data never changes: every run reads it from there.
    uint32_t staticSize = static_cast<uint32_t>(definition->program.staticData.Size());
    if (staticSize > 0 && staticSize < kVmGlobalAreaSize) {
        program.sharedStatic = &definition->program.staticData;
    }

    uint32_t globalSize = kVmFixedGlobalSize;
    uint32_t dataSize = 0;
    if (flags & kFilterDataFollows) {
        dataSize = r.ReadNumber();
        if (dataSize >= 0x10000) return reject(slot);
        // Only the global area's bytes reach the machine; the rest of the data is left
        // unread (nothing follows it in the record).
        if (dataSize > kVmGlobalAreaSize - kVmFixedGlobalSize)
            dataSize = kVmGlobalAreaSize - kVmFixedGlobalSize;
        globalSize += dataSize;
    }
    program.globalData.Resize(globalSize);
    uint8_t* global = program.globalData.Data();
    memset(global, 0, kVmFixedGlobalSize);
    memcpy(global, registers, sizeof(registers));  // little-endian host, as the machine
    memcpy(global + kVmGlobalOutputSize, &entry->blockLength, 4);
    memcpy(global + kVmGlobalExecCount, &entry->execCount, 4);
    for (uint32_t i = 0; i < dataSize; i++) {
        global[kVmFixedGlobalSize + i] = static_cast<uint8_t>(r.ReadBits(8));
    }
    return true;
}

bool FilterQueue::Run(FilterEntry& entry, int64_t writtenSize) {
    FilterProgram& program = entry.program;
    if (program.globalData.Size() == 0) return false;
    uint64_t written = static_cast<uint64_t>(writtenSize);
    uint32_t low = static_cast<uint32_t>(written), high = static_cast<uint32_t>(written >> 32);
    // This replaces whatever the record itself gave register 6.
    program.initRegisters[6] = low;
    memcpy(program.globalData.Data() + kVmGlobalWrittenLow, &low, 4);
    memcpy(program.globalData.Data() + kVmGlobalWrittenHigh, &high, 4);
    vm_.Execute(program);
    return true;
}

void FilterQueue::Done(size_t i) {
    delete pending_[i].entry;
    pending_[i] = Slot{nullptr, records_};
    // Nothing waits: no slot is left to chain to.
    if (--waiting_ == 0) pending_.Resize(0);
}

size_t FilterQueue::NextSlot(size_t i) const {
    size_t j = i + 1;
    while (j < pending_.Size() && pending_[j].entry == nullptr && pending_[j].emptiedAt != records_)
        j++;
    return j;
}

void FilterQueue::Squeeze() {
    size_t used = 0;
    for (size_t i = 0; i < pending_.Size(); i++) {
        if (pending_[i].entry != nullptr) pending_[used++] = pending_[i];
    }
    pending_.Resize(used);
}

void FilterQueue::Reset() {
    oldLengths_.Reset();
    last_ = 0;
    for (size_t i = 0; i < pending_.Size(); i++) delete pending_[i].entry;
    pending_.Reset();
    waiting_ = 0;
    definitions_.Clear();
}
