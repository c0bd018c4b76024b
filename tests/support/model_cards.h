#pragma once
// Gummel-Poon cards of common small-signal NPN parts, written as their makers' libraries give
// them and pasted whole (capacitances and transit times included), for the tests that put a
// real part in the simulated board's socket and hold its circuit or the report against
// ngspice.
//
// Where a maker's card makes the base resistance fall with current (IRB with an RBM unlike
// RB), RBM is set to RB here: the board keeps RB constant, and the two would part ways.

namespace cards {

struct ModelCard {
    const char* part;  // a short name for test rows and tables
    const char* text;  // the ".model NAME NPN(...)" card
};

inline constexpr ModelCard kBc547b{
    "BC547B",
    ".model BC547B NPN(IS=2.39E-14 NF=1.008 ISE=3.545E-15 NE=1.541 BF=294.3 IKF=0.1357\n"
    "+ VAF=63.2 NR=1.004 ISC=6.272E-14 NC=1.243 BR=7.946 IKR=0.1144 VAR=25.9 RB=1\n"
    "+ IRB=1.00E-06 RBM=1 RE=0.4683 RC=0.85 XTB=0 EG=1.11 XTI=3 CJE=1.358E-11 VJE=0.65\n"
    "+ MJE=0.3279 TF=4.391E-10 XTF=120 VTF=2.643 ITF=0.7495 PTF=0 CJC=3.728E-12\n"
    "+ VJC=0.3997 MJC=0.2955 XCJC=0.6193 TR=1.00E-32 CJS=0 VJS=0.75 MJS=0.333 FC=0.9579)"};

// Its gain rises with temperature (XTB 1.5).
inline constexpr ModelCard k2n3904{
    "2N3904",
    ".model Q2N3904 NPN(Is=6.734f Xti=3 Eg=1.11 Vaf=74.03 Bf=416.4 Ne=1.259 Ise=6.734f\n"
    "+ Ikf=66.78m Xtb=1.5 Br=.7371 Nc=2 Isc=0 Ikr=0 Rc=1 Cjc=3.638p Mjc=.3085 Vjc=.75\n"
    "+ Fc=.5 Cje=4.493p Mje=.2593 Vje=.75 Tr=239.5n Tf=301.2p Itf=.4 Vtf=4 Xtf=2 Rb=10\n"
    "+ Var=30 Re=0.5)"};

inline constexpr ModelCard kBc337{
    "BC337",
    ".model BC337 NPN(IS=4.13E-14 NF=0.9822 ISE=3.534E-15 NE=1.35 BF=292.4 IKF=0.9\n"
    "+ VAF=145.7 NR=0.982 ISC=1.957E-13 NC=1.3 BR=23.68 IKR=0.1 VAR=20 RB=60 IRB=2E-04\n"
    "+ RBM=60 RE=0.1129 RC=0.25 XTB=0 EG=1.11 XTI=3 CJE=3.799E-11 VJE=0.6752 MJE=0.3488\n"
    "+ TF=5.4E-10 XTF=4 VTF=4.448 ITF=0.665 PTF=90 CJC=1.355E-11 VJC=0.3523 MJC=0.3242\n"
    "+ XCJC=0.459 TR=3E-09 CJS=0 VJS=0.75 MJS=0.333 FC=0.643)"};

// A 2N2222A with a reverse Early voltage and an emitter resistance.
inline constexpr ModelCard k2n2222{
    "2N2222A",
    ".model Q2N2222A NPN(IS=14.34f XTI=3 EG=1.11 VAF=74.03 BF=255.9 NE=1.307 ISE=14.34f\n"
    "+ IKF=.2847 XTB=1.5 BR=6.092 NC=2 ISC=0 IKR=0 RC=1 CJC=7.306p MJC=.3416 VJC=.75\n"
    "+ FC=.5 CJE=22.01p MJE=.377 VJE=.75 TR=46.91n TF=411.1p ITF=.6 VTF=1.7 XTF=3 RB=10\n"
    "+ VAR=28 RE=0.3)"};

// Low noise, high gain: the recombination current ISE above IS.
inline constexpr ModelCard kBc550c{
    "BC550C",
    ".MODEL BC550C NPN(IS=1.8E-14 NF=0.9955 ISE=5.0E-14 NE=1.46 BF=400 IKF=0.14 VAF=80\n"
    "+ NR=1.005 ISC=1.72E-13 NC=1.27 BR=35.5 IKR=0.03 VAR=12.5 RB=0.56 RE=0.6 RC=0.25\n"
    "+ XTB=0 EG=1.11 XTI=3 CJE=13E-12 VJE=0.58 MJE=0.33 TF=0.64E-9 XTF=0 CJC=4E-12\n"
    "+ VJC=0.54 MJC=0.33 TR=50.72E-9 FC=0.5)"};

// Its gain is set by the recombination current: BF 4292, but hFE 120 at 1 mA.
inline constexpr ModelCard k2n4401{
    "2N4401",
    ".model Q2N4401 NPN(Is=26.03f Xti=3 Eg=1.11 Vaf=90.7 Bf=4.292K Ne=1.244 Ise=26.03f\n"
    "+ Ikf=.2061 Xtb=1.5 Br=1.01 Nc=2 Isc=0 Ikr=0 Rc=.5 Cjc=11.01p Mjc=.3763 Vjc=.75 Fc=.5\n"
    "+ Cje=24.07p Mje=.3641 Vje=.75 Tr=233.7n Tf=466.5p Itf=0 Vtf=0 Xtf=0 Rb=10)"};

inline constexpr ModelCard kAll[] = {kBc547b, k2n3904, kBc337, k2n2222, kBc550c, k2n4401};

}  // namespace cards
