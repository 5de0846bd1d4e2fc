#!/bin/sh
# Makes the sample ESXi host that the tools, tests and benchmarks browse:
#
#   OUTDIR/vmfs/volumes/datastore1, datastore2    two datastores
#   OUTDIR/.vmfs-sample                           stamp: made by this script
#
# laid out as on a real host: virtual machines with their configuration,
# disk descriptors, flat and snapshot extents, logs and swap files; an ISO
# folder, 6000 small files in one folder, names with spaces, "%", "#",
# non-ASCII and invalid UTF-8, and a symbolic link that leads out of the
# datastore. Large files are sparse, so the whole sample takes almost no
# disk. Modification times are fixed, so listings are the same everywhere.
#
# Usage: make_sample.sh OUTDIR
# Running it again rebuilds OUTDIR from scratch. It replaces OUTDIR only if
# it made it (or it is empty), so a mistyped path costs nothing.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
while [ "$out" != "/" ] && [ "${out%/}" != "$out" ]; do out=${out%/}; done
stamp=.vmfs-sample

if [ -L "$out" ] || { [ -e "$out" ] && [ ! -d "$out" ]; }; then
  echo "make_sample.sh: $out is not a folder" >&2
  exit 1
fi
if [ -d "$out" ] && [ ! -e "$out/$stamp" ] && [ -n "$(ls -A "$out")" ]; then
  echo "make_sample.sh: $out is not empty and was not made by this script; not touching it" >&2
  exit 1
fi

new="$out.new.$$"
rm -rf "$new"
trap 'rm -rf "$new"' EXIT
trap 'exit 1' HUP INT TERM

# 2024-05-14 09:30:00 UTC and a few moments around it.
t_base=1715679000
t_day_before=1715592600
t_running=1715680800

volumes="$new/vmfs/volumes"
ds1="$volumes/datastore1"
ds2="$volumes/datastore2"
mkdir -p "$ds1" "$ds2"

# at SECONDS FILE...: sets the modification time of existing files (of
# links themselves, too).
at() {
  t=$1
  shift
  touch -c -h -d "@$t" "$@"
}

# The hidden files of the VMFS metadata that every datastore shows.
vmfs_metadata() {
  mkdir "$1/.sdd.sf"
  : >"$1/.fbb.sf" && : >"$1/.fdc.sf" && : >"$1/.pbc.sf" && : >"$1/.sbc.sf" && : >"$1/.vh.sf"
  truncate -s 268435456 "$1/.fbb.sf"
  truncate -s 4294967296 "$1/.fdc.sf"
  truncate -s 4194304 "$1/.vh.sf"
}

# vm DATASTORE NAME DISK_GB MEMORY_MB GUEST_OS SNAPSHOT(delta|sesparse) ID
# ID: two hex digits that make the virtual machine's identifiers unique.
vm() {
  ds=$1 name=$2 gb=$3 mem=$4 guest=$5 kind=$6 id=$7
  dir="$ds/$name"
  mkdir "$dir"
  sectors=$((gb * 2097152))
  cylinders=$((sectors / 16065))
  cid="${id}1e3a2f"
  child_cid="${id}7c9b04"
  swap="$name-7d${id}2f1a.vswp"
  datastore=${ds##*/}

  printf '%s\n' \
    '.encoding = "UTF-8"' \
    'config.version = "8"' \
    'virtualHW.version = "19"' \
    'vmci0.present = "TRUE"' \
    'floppy0.present = "FALSE"' \
    "numvcpus = \"2\"" \
    "memSize = \"$mem\"" \
    'firmware = "efi"' \
    'powerType.suspend = "soft"' \
    'tools.upgrade.policy = "manual"' \
    'sched.cpu.units = "mhz"' \
    'scsi0.virtualDev = "pvscsi"' \
    'scsi0.present = "TRUE"' \
    'scsi0:0.deviceType = "scsi-hardDisk"' \
    "scsi0:0.fileName = \"$name-000001.vmdk\"" \
    'scsi0:0.present = "TRUE"' \
    'sata0.present = "TRUE"' \
    'sata0:0.deviceType = "cdrom-image"' \
    'sata0:0.fileName = "/vmfs/volumes/datastore1/ISO/ubuntu-22.04.4-live-server-amd64.iso"' \
    'sata0:0.startConnected = "FALSE"' \
    'sata0:0.present = "TRUE"' \
    'ethernet0.virtualDev = "vmxnet3"' \
    'ethernet0.networkName = "VM Network"' \
    'ethernet0.addressType = "generated"' \
    "ethernet0.generatedAddress = \"00:0c:29:5a:${id}:3e\"" \
    'ethernet0.present = "TRUE"' \
    "displayName = \"$name\"" \
    "guestOS = \"$guest\"" \
    "uuid.bios = \"42 0c 5a 3e 9b 12 7f 40-8a 1d 2e 3f 4a 5b 6c $id\"" \
    "vc.uuid = \"50 1b 2c 3d 4e 5f 60 71-82 93 a4 b5 c6 d7 e8 $id\"" \
    "nvram = \"$name.nvram\"" \
    "extendedConfigFile = \"$name.vmxf\"" \
    "sched.swap.derivedName = \"/vmfs/volumes/$datastore/$name/$swap\"" \
    'tools.syncTime = "FALSE"' \
    >"$dir/$name.vmx"

  printf '%s\n' \
    '<?xml version="1.0"?>' \
    '<Foundry>' \
    '<VM>' \
    "<VMId type=\"string\">52 7a 1c 3e 9b 4d 2f 60-8e 1a 2b 3c 4d 5e 6f $id</VMId>" \
    '<ClientMetaData>' \
    '<clientMetaDataAttributes/>' \
    '<HistoryEventList/></ClientMetaData></VM></Foundry>' \
    >"$dir/$name.vmxf"

  printf '%s\n' \
    '.encoding = "UTF-8"' \
    'snapshot.lastUID = "1"' \
    'snapshot.current = "1"' \
    'snapshot0.uid = "1"' \
    "snapshot0.filename = \"$name-Snapshot1.vmsn\"" \
    'snapshot0.displayName = "Before update"' \
    'snapshot0.description = ""' \
    'snapshot0.createTimeHigh = "399463"' \
    'snapshot0.createTimeLow = "-1862807888"' \
    'snapshot0.numDisks = "1"' \
    "snapshot0.disk0.fileName = \"$name.vmdk\"" \
    'snapshot0.disk0.node = "scsi0:0"' \
    'snapshot.numSnapshots = "1"' \
    >"$dir/$name.vmsd"

  printf '%s\n' \
    '# Disk DescriptorFile' \
    'version=1' \
    'encoding="UTF-8"' \
    "CID=$cid" \
    'parentCID=ffffffff' \
    'createType="vmfs"' \
    '' \
    '# Extent description' \
    "RW $sectors VMFS \"$name-flat.vmdk\"" \
    '' \
    '# The Disk Data Base' \
    '#DDB' \
    '' \
    'ddb.adapterType = "lsilogic"' \
    "ddb.geometry.cylinders = \"$cylinders\"" \
    'ddb.geometry.heads = "255"' \
    'ddb.geometry.sectors = "63"' \
    "ddb.longContentID = \"3f6b2c1d9e8a7b6c5d4e3f2a$cid\"" \
    'ddb.thinProvisioned = "1"' \
    'ddb.toolsInstallType = "4"' \
    'ddb.toolsVersion = "12352"' \
    "ddb.uuid = \"60 00 C2 9b 1d 2e 3f 40-51 62 73 84 95 a6 b7 $id\"" \
    'ddb.virtualHWVersion = "19"' \
    >"$dir/$name.vmdk"

  if [ "$kind" = sesparse ]; then
    extent="$name-000001-sesparse.vmdk"
    create_type=seSparse
    extent_type=SESPARSE
  else
    extent="$name-000001-delta.vmdk"
    create_type=vmfsSparse
    extent_type=VMFSSPARSE
  fi
  printf '%s\n' \
    '# Disk DescriptorFile' \
    'version=1' \
    'encoding="UTF-8"' \
    "CID=$child_cid" \
    "parentCID=$cid" \
    "createType=\"$create_type\"" \
    "parentFileNameHint=\"$name.vmdk\"" \
    '' \
    '# Extent description' \
    "RW $sectors $extent_type \"$extent\"" \
    '' \
    '# The Disk Data Base' \
    '#DDB' \
    '' \
    "ddb.longContentID = \"8a9b0c1d2e3f4a5b6c7d8e9f$child_cid\"" \
    >"$dir/$name-000001.vmdk"

  printf '%s\n' \
    "2024-05-13T09:28:41.112Z In(05) vmx - Log for VMware ESX pid=2099311 version=8.0.2 build=build-22380479 option=Release" \
    '2024-05-13T09:28:41.112Z In(05) vmx - The host is x86_64.' \
    "2024-05-13T09:28:41.113Z In(05) vmx - DICT displayName = \"$name\"" \
    "2024-05-13T09:28:41.540Z In(05) vmx - Powering on. Memory: $mem MB." \
    '2024-05-14T09:29:58.004Z In(05) vmx - Stopping VCPU threads...' \
    '2024-05-14T09:30:00.000Z In(05) vmx - Transitioned vmx/execState/val to poweredOff' \
    >"$dir/vmware-1.log"
  printf '%s\n' \
    "2024-05-14T09:31:12.350Z In(05) vmx - Log for VMware ESX pid=2101582 version=8.0.2 build=build-22380479 option=Release" \
    '2024-05-14T09:31:12.350Z In(05) vmx - The host is x86_64.' \
    "2024-05-14T09:31:12.351Z In(05) vmx - DICT displayName = \"$name\"" \
    "2024-05-14T09:31:12.790Z In(05) vmx - SNAPSHOT: Snapshot_Take: \"Before update\" ($name-Snapshot1.vmsn)" \
    "2024-05-14T09:31:13.022Z In(05) vmx - DISKLIB-LIB_CREATE: Created child disk $name-000001.vmdk" \
    '2024-05-14T09:31:14.871Z In(05) vmx - Transitioned vmx/execState/val to poweredOn' \
    >"$dir/vmware.log"

  : >"$dir/$name-flat.vmdk"
  truncate -s "${gb}G" "$dir/$name-flat.vmdk"
  : >"$dir/$extent"
  truncate -s 2G "$dir/$extent"
  : >"$dir/$name.nvram"
  truncate -s 270840 "$dir/$name.nvram"
  : >"$dir/$name-Snapshot1.vmsn"
  truncate -s 31264 "$dir/$name-Snapshot1.vmsn"
  : >"$dir/$swap"
  truncate -s "${mem}M" "$dir/$swap"
}

# The files of a virtual machine that were written after the base time: its
# last run and its snapshot. Called once everything has the base time.
date_vm() {
  dir=$1
  at "$t_day_before" "$dir/vmware-1.log" "$dir"/*-flat.vmdk
  at "$t_running" "$dir/vmware.log" "$dir"/*-000001-*.vmdk "$dir"/*.vswp "$dir"/*.nvram
}

# Names: the fixed byte strings below are UTF-8 ("Überwachung", Chinese for
# "monitoring server", Japanese for "backup test") and one byte that is not
# UTF-8 at all.
ueberwachung=$(printf '\303\234berwachung')
cjk_server=$(printf '\347\233\221\346\216\247\346\234\215\345\212\241\345\231\250')
cjk_test=$(printf '\343\203\220\343\203\203\343\202\257\343\202\242\343\203\203\343\203\227\343\203\206\343\202\271\343\203\210')
invalid=$(printf 'report-\377-2023.txt')

# datastore1: three virtual machines, the ISO library, odd names.
vmfs_metadata "$ds1"
vm "$ds1" web01 40 4096 ubuntu-64 delta 1a
vm "$ds1" "Build Server #2 (50%)" 60 8192 windows2019srvNext-64 sesparse 2b
vm "$ds1" "$ueberwachung" 32 2048 debian12-64 delta 3c

mkdir "$ds1/ISO"
: >"$ds1/ISO/ubuntu-22.04.4-live-server-amd64.iso"
truncate -s 2104408064 "$ds1/ISO/ubuntu-22.04.4-live-server-amd64.iso"
: >"$ds1/ISO/Windows Server 2022 (x64).iso"
truncate -s 5044094976 "$ds1/ISO/Windows Server 2022 (x64).iso"

odd="$ds1/odd names"
mkdir "$odd"
printf 'done\n' >"$odd/100% done.txt"
printf 'not a folder: the name holds %%2F, not a separator\n' >"$odd/a%2Fb"
printf 'hash\n' >"$odd/#1 notes.txt"
printf 'spaces\n' >"$odd/  leading and trailing spaces  "
printf 'Protokoll\n' >"$odd/$ueberwachung.log"
printf 'test\n' >"$odd/$cjk_test.txt"
printf 'bytes\n' >"$odd/$invalid"

ln -s /etc "$ds1/etc-link"

# datastore2: two virtual machines, one with a CJK name, and a folder of
# more files than one listing holds.
vmfs_metadata "$ds2"
vm "$ds2" db01 80 16384 windows2019srvNext-64 sesparse 4d
vm "$ds2" "$cjk_server" 20 2048 rhel9-64 delta 5e

mkdir "$ds2/many-files"
awk -v dir="$ds2/many-files" 'BEGIN {
  for (i = 1; i <= 6000; i++) {
    f = sprintf("%s/file-%04d.txt", dir, i)
    printf "sample file %d\n", i > f
    close(f)
  }
}'

# Times: the base time for everything, then the later files of each
# virtual machine, then the folders (adding entries changed their times).
find "$volumes" ! -type d -exec touch -h -d "@$t_base" {} +
for dir in "$ds1/web01" "$ds1/Build Server #2 (50%)" "$ds1/$ueberwachung" "$ds2/db01" "$ds2/$cjk_server"; do
  date_vm "$dir"
done
find "$new" -type d -exec touch -d "@$t_base" {} +

: >"$new/$stamp"
if [ -d "$out" ]; then rm -rf "$out"; fi
mv "$new" "$out"
trap - EXIT
