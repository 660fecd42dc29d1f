/* Added to the default linker script: drops the unwind tables that the runtime's start-up
   objects bring along. Nothing in the launcher unwinds (no exceptions, and the start-up
   registers the tables only with a libgcc DLL that is never loaded), and they would take
   2 KiB of the size budget. */
SECTIONS { /DISCARD/ : { *(.eh_frame*) } } INSERT BEFORE .text;
