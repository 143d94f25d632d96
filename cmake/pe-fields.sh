# Sourced by cmake/wine.sh, release/check-release.sh and the scripts of tests/ and bench/: the
# fields of a PE image's headers that they read and write, under the names that Microsoft's PE
# format documentation gives them. Offsets are in bytes, values little-endian as in the file;
# the machine values are analyzer/pe_format.h's kMachineI386 and kMachineAmd64, and ARM64's, as
# `pe_machine` prints them.
pe_lfanew=0x3c             # MS-DOS header: e_lfanew, the file offset of the "PE\0\0" signature
pe_signature_size=4        # "PE\0\0", which the COFF file header follows
pe_file_header_size=20     # the COFF file header, Machine its first field; the optional header follows
pe_machine_i386=014c       # IMAGE_FILE_MACHINE_I386
pe_machine_amd64=8664      # IMAGE_FILE_MACHINE_AMD64
pe32plus_magic=0x20b       # the optional header's Magic (its first field) for PE32+; PE32's is 0x10b
pe_checksum_field=64       # the optional header's CheckSum, in PE32 and PE32+ alike
pe32_data_directories=96   # where the optional header's data directories start in PE32,
pe32plus_data_directories=112  # and in PE32+; each is 8 bytes: an address, then a size
pe_certificate_table=4     # the data directory of the certificate table (Authenticode signatures),
                           # so at 128 in PE32 and 144 in PE32+; its address is a file offset

# pe_signature MACHINE: the "PE\0\0" signature followed by MACHINE (four hex digits, as
# pe_machine_i386) as they stand in a file, on standard output: the six bytes pebits looks for.
pe_signature() {
    local machine=$((16#$1))
    printf "PE\\0\\0$(printf '\\x%02x\\x%02x' $((machine & 255)) $((machine >> 8)))"
}

# pe_u16 FILE OFFSET, pe_u32 FILE OFFSET (in decimal): the number there, in decimal; nothing
# past the end.
pe_u16() { od -An --endian=little -t u2 -j "$2" -N 2 "$1" | tr -d ' \n'; }
pe_u32() { od -An --endian=little -t u4 -j "$2" -N 4 "$1" | tr -d ' \n'; }

# pe_put_u32 FILE OFFSET VALUE: writes VALUE there, the rest of FILE unchanged.
pe_put_u32() {
    local value=$3
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((value & 255)) $((value >> 8 & 255)) $((value >> 16 & 255)) $((value >> 24 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# pe_machine FILE: the COFF header's Machine as four hex digits ("8664"); nothing for a file too
# short to hold one.
pe_machine() {
    local header machine
    header=$(pe_u32 "$1" $((pe_lfanew)))
    [[ -n $header ]] || return 0
    machine=$(pe_u16 "$1" $((header + pe_signature_size)))
    [[ -z $machine ]] || printf '%04x\n' "$machine"
}

# pe_optional_header FILE: the optional header's offset.
pe_optional_header() { echo $(($(pe_u32 "$1" $((pe_lfanew))) + pe_signature_size + pe_file_header_size)); }

# pe_checksum_offset FILE: the offset of the CheckSum field.
pe_checksum_offset() { echo $(($(pe_optional_header "$1") + pe_checksum_field)); }

# pe_data_directory FILE INDEX: the offset of that data directory's address; its size follows.
pe_data_directory() {
    local optional directories=$pe32_data_directories
    optional=$(pe_optional_header "$1")
    (($(pe_u16 "$1" "$optional") != pe32plus_magic)) || directories=$pe32plus_data_directories
    echo $((optional + directories + 8 * $2))
}

# What every exe of the download is: a GUI program that Windows may load at any address and
# whose data it may not run.
pe_machine_arm64=aa64      # IMAGE_FILE_MACHINE_ARM64
pe_subsystem_field=68      # the optional header's Subsystem, in PE32 and PE32+ alike,
pe_subsystem_gui=2         # IMAGE_SUBSYSTEM_WINDOWS_GUI
pe_dll_characteristics_field=70  # then its DllCharacteristics:
pe_dynamic_base=0x40       # IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE
pe_nx_compat=0x100         # IMAGE_DLLCHARACTERISTICS_NX_COMPAT

# pe_check_exe FILE MACHINE: nothing when FILE is a PE image for MACHINE (as pe_machine_i386)
# with the GUI subsystem, DYNAMIC_BASE and NX_COMPAT; else what it lacks, in one line, and 1.
pe_check_exe() {
    local machine optional subsystem flags wrong=()
    machine=$(pe_machine "$1")
    [[ $machine == "$2" ]] || { echo "machine ${machine:-none}, not $2"; return 1; }
    optional=$(pe_optional_header "$1")
    subsystem=$(pe_u16 "$1" $((optional + pe_subsystem_field)))
    flags=$(pe_u16 "$1" $((optional + pe_dll_characteristics_field)))
    ((subsystem == pe_subsystem_gui)) || wrong+=("subsystem $subsystem, not the GUI's $pe_subsystem_gui")
    ((flags & pe_dynamic_base)) || wrong+=("no DYNAMIC_BASE")
    ((flags & pe_nx_compat)) || wrong+=("no NX_COMPAT")
    ((${#wrong[@]} == 0)) || { (IFS=,; echo "${wrong[*]}" | sed 's/,/, /g'); return 1; }
}
