# What each longer test costs, so that a tree's first ctest run (a fresh
# clone has no timings of its own yet) starts the longest tests first rather
# than in the order they were declared: started last, the longest suites
# left the run's end to one or two of them while the other cores idled.
# Seconds a run takes in the emulated 32-bit guest (tools/vm32) where it runs
# there, otherwise five times its slowest native or wine run; only the
# order matters, and once a tree has run, ctest orders by its own timings.
set(KOR_TEST_COSTS
    tstold_sim_test=371 voziri_crash_test=261 tstnew_sim_test=226 brisel_e2edev_test=192
    ftdifw_jtagx_test=168 memprog_sim_test=131 ftdifw_jtag_test=126 voziri_startup_test=92
    voziri_dtbldlg_gui=86 sim_fwcore=85 flashjob_sim_test=82 ftdifw_sim_test=77 yorl_process_test=71
    brisel_simdev_test=70 brisel_e2e_test=70 sim_concurrency=68 ftdi_rt_test=68
    brisel_e2e_parts_test=63 ftdifw_crash_test=57 voziri_dvtbl_test=55 pwrgraph_test=22
    sim_xfpga=52 usb_fw_test=51 memrw_sim_test=51 orrin_view_test=40
    net_capture_test=50 bsplugin_test=49 brisel_svf_sim_bench=47 net_e2e_test=40 sim_vendor=36
    tvxutil_sim_test=33 net_fault_test=30 sim_ftdi=29 winabi_test=27
    vesk_sim_test=27 voziri_dvt_close_test=25 voziri_dvtopn_process_test=24 voziri_dvt_test=24
    sim_faults=24 sim_download=24 usb_enum_test=22 tstnew_test=21 kelm_sim_test=21
    peer_tools_test=20 yorl_util_test=18 dlgvbs_test=13 yorl_thread_test=16
    sim_hostile=16 sim_dsgmemmgr=16 pwrmeter_sim_test=16 brisel_svf_test=16 peer_cpld_test=15
    brisel_e2e_net_test=15 mpsse_conformance_test=14 sim_control=13 brisel_api_test=13
    voziri_errlog_test=12 usb_yorl_test=12 voziri_enmmg_test=11 brisel_dvclist_test=11
    brisel_devfiles_test=11 yorl_lazylib_test=10 usb_fault_test=10 usb_e2e_test=10 sim_cfgpacket=10
    ftd2xx_sim_test=10 program_device_test=120 docs_check_test=115 wine_slow_desktop_test=400
    voziri_mixbits_test=75
    # The desktop program's GUI scenarios (tools/wine-gui), five times their
    # run under wine64: every tree runs them whole but the emulated guest.
    orrin_gui_work-boardsupport-flash=525 orrin_gui_work-selftest=430 orrin_gui_bs-memprog-hold=440
    orrin_gui_work-boardsupport-flash-cancel=400 orrin_gui_chain-prom-cpld=325 orrin_gui_bs-memory=315
    orrin_gui_work-memprog=300 orrin_gui_work-selftest2=262 orrin_gui_bs-host-lock=235
    orrin_gui_work-boardsupport=228 orrin_gui_bs-memory-hold=205 orrin_gui_bs-selftest-hold=190
    orrin_gui_work-plugins=180 orrin_gui_work-power=155 orrin_gui_work-regs-files=130
    orrin_gui_work-config=125 orrin_gui_work-selftest-single=125 orrin_gui_bs-memory-switch=124
    orrin_gui_work-ioex=110 orrin_gui_boards-start=90 orrin_gui_bs-default-board=80
    orrin_gui_bs-switch-busy=80 orrin_gui_bs-chain-lost=70 orrin_gui_bs-prom-first=56
    orrin_gui_settings-kept=52 orrin_gui_no-datapath=36 orrin_gui_boards-switch=21
    orrin_gui_startup=20 orrin_gui_resources=20 orrin_gui_crash-report=13
)

# Seconds each guest32 GUI test takes in the emulated guest (the scenarios in
# their short form, tools/wine-gui/wgdrive.h, FShortForm), the mean of four
# runs of the test command on an 8-core machine, three of them on a new
# machine (packages, image and builds beside the guests) and one with those
# in place. Where several guests run them, the test driver deals them out
# by these figures (tools/test-all.sh, gui_shares); ctest's order takes the
# list above in every tree.
set(KOR_GUEST_GUI_COSTS
    orrin_gui_work-selftest=188 orrin_gui_work-boardsupport-flash=143 orrin_gui_work-regs-files=139
    orrin_gui_work-plugins=106 orrin_gui_work-ioex=88 orrin_gui_bs-memory=76
    orrin_gui_bs-default-board=72 orrin_gui_work-memprog=53 orrin_gui_work-power=45
    orrin_gui_boards-switch=42 orrin_gui_work-config=35 orrin_view_test=32
    orrin_gui_startup=29 pwrgraph_test=19 orrin_gui_crash-report=19 dlgvbs_test=7
)

# kor_test_cost(name): gives the test its cost from the table, if listed.
function(kor_test_cost name)
    foreach(entry IN LISTS KOR_TEST_COSTS)
        if(entry MATCHES "^${name}=([0-9]+)$")
            set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
            return()
        endif()
    endforeach()
endfunction()
