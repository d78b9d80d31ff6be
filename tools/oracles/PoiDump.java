// What Apache POI's record layer (the records BiffViewer lists) reads of a binary workbook, as one
// JSON document on standard output, for tools/dump-compare.py: the generation and last-saved
// version from the globals BOF, the sheets (BOUNDSHEET names and visibility, the kind from each
// sheet's own BOF), the active sheet and first visible tab of WINDOW1, the date system, and the
// SUPBOOK records with their EXTERNNAMEs. An error gives {"error": "..."}.
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

import org.apache.poi.hssf.record.BOFRecord;
import org.apache.poi.hssf.record.BoundSheetRecord;
import org.apache.poi.hssf.record.DateWindow1904Record;
import org.apache.poi.hssf.record.ExternalNameRecord;
import org.apache.poi.hssf.record.Record;
import org.apache.poi.hssf.record.RecordFactoryInputStream;
import org.apache.poi.hssf.record.SupBookRecord;
import org.apache.poi.hssf.record.WindowOneRecord;
import org.apache.poi.poifs.filesystem.DirectoryNode;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;

public class PoiDump {
    static String quote(String s) {
        if (s == null) return "null";
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    static String generation(int version) {
        switch (version) {
            case 0x0600: return "biff8";
            case 0x0500: return "biff5";
            default: return String.format("bof-%04x", version);
        }
    }

    // The last-saved version class at byte 13 of a BIFF8 BOF, as the library names it.
    static String lastSaved(BOFRecord bof) {
        int saved = (bof.getRequiredVersion() >> 8) & 0xFF;
        if (saved <= 3) return "v2003";
        if (saved == 4) return "v2007";
        if (saved == 6) return "v2010";
        if (saved == 7) return "v2013";
        if (saved == 8 && bof.getBuild() <= 16729) return "v2016";
        return "v2019";
    }

    static String kind(int bofType) {
        switch (bofType) {
            case BOFRecord.TYPE_WORKSHEET: return "worksheet";
            case BOFRecord.TYPE_CHART: return "chart";
            case BOFRecord.TYPE_EXCEL_4_MACRO: return "macro";
            default: return "other";
        }
    }

    // The generation of the first BOF of a stream: BIFF2 to BIFF4 by the record id, BIFF5 and
    // BIFF8 by the version word.
    static String firstBof(InputStream in) throws java.io.IOException {
        byte[] h = new byte[6];
        if (in.read(h) < 6) return null;
        int id = (h[0] & 0xFF) | (h[1] & 0xFF) << 8;
        int version = (h[4] & 0xFF) | (h[5] & 0xFF) << 8;
        switch (id) {
            case 0x0009: return "biff2";
            case 0x0209: return "biff3";
            case 0x0409: return "biff4";
            case 0x0809: return generation(version);
            default: return null;
        }
    }

    static String workbookStream(DirectoryNode root) {
        for (org.apache.poi.poifs.filesystem.Entry e : root)
            if (e.getName().equalsIgnoreCase("Workbook")) return e.getName();
        for (org.apache.poi.poifs.filesystem.Entry e : root)
            if (e.getName().equalsIgnoreCase("Book")) return e.getName();
        return "Workbook";
    }

    public static void main(String[] args) throws Exception {
        // A raw BIFF2-4 stream is no compound file: only its BOF is read.
        try (InputStream raw = new java.io.FileInputStream(args[0])) {
            byte[] sig = new byte[8];
            if (raw.read(sig) == 8 && (sig[0] & 0xFF) != 0xD0) {
                try (InputStream again = new java.io.FileInputStream(args[0])) {
                    System.out.println("{\"generation\":" + quote(firstBof(again)) + "}");
                }
                return;
            }
        }
        try (POIFSFileSystem fs = new POIFSFileSystem(new java.io.File(args[0]), true)) {
            DirectoryNode root = fs.getRoot();
            String stream = workbookStream(root);
            String first;
            try (InputStream in = root.createDocumentInputStream(stream)) {
                first = firstBof(in);
            }
            if (!"biff8".equals(first)) {
                System.out.println("{\"generation\":" + quote(first) + "}");
                return;
            }
            List<String> sheetNames = new ArrayList<>(), sheetStates = new ArrayList<>(), kinds = new ArrayList<>();
            List<StringBuilder> refs = new ArrayList<>();
            List<List<String>> names = new ArrayList<>();
            String gen = null, saved = null;
            int active = 0, firstTab = 0, dateSystem = 1900, depth = 0;
            try (InputStream in = root.createDocumentInputStream(stream)) {
                RecordFactoryInputStream records = new RecordFactoryInputStream(in, false);
                Record r;
                while ((r = records.nextRecord()) != null) {
                    if (r instanceof BOFRecord) {
                        BOFRecord bof = (BOFRecord) r;
                        if (gen == null) {
                            gen = generation(bof.getVersion());
                            if (bof.getVersion() == 0x0600) saved = lastSaved(bof);
                        } else if (depth == 0) {
                            kinds.add(kind(bof.getType()));
                        }
                        depth++;
                    } else if (r.getSid() == 0x000A) {
                        depth--;
                    } else if (r instanceof BoundSheetRecord) {
                        BoundSheetRecord b = (BoundSheetRecord) r;
                        sheetNames.add(b.getSheetname());
                        sheetStates.add(b.isVeryHidden() ? "veryHidden" : b.isHidden() ? "hidden" : "visible");
                    } else if (r instanceof WindowOneRecord && depth == 1) {
                        WindowOneRecord w = (WindowOneRecord) r;
                        active = w.getActiveSheetIndex();
                        firstTab = w.getFirstVisibleTab();
                    } else if (r instanceof DateWindow1904Record && depth == 1) {
                        dateSystem = ((DateWindow1904Record) r).getWindowing() == 1 ? 1904 : 1900;
                    } else if (r instanceof SupBookRecord) {
                        SupBookRecord s = (SupBookRecord) r;
                        StringBuilder b = new StringBuilder("{");
                        String url = s.isExternalReferences() ? s.getURL() : null;
                        String k = s.isInternalReferences() ? "self" : s.isAddInFunctions() ? "addIn"
                                : (url != null && url.indexOf('\u0003') >= 0 && s.getSheetNames().length == 0) ? "link"
                                : "external";
                        b.append("\"kind\":").append(quote(k)).append(",\"file\":")
                                .append(quote("external".equals(k) ? url : null)).append(",\"sheets\":[");
                        String[] sheets = s.isExternalReferences() ? s.getSheetNames() : new String[0];
                        for (int i = 0; i < sheets.length; i++) b.append(i > 0 ? "," : "").append(quote(sheets[i]));
                        b.append("]");
                        refs.add(b);
                        names.add(new ArrayList<>());
                    } else if (r instanceof ExternalNameRecord && !names.isEmpty()) {
                        names.get(names.size() - 1).add(((ExternalNameRecord) r).getText());
                    }
                }
            }
            StringBuilder out = new StringBuilder("{\"generation\":").append(quote(gen));
            out.append(",\"biffVersion\":").append(quote(saved));
            out.append(",\"dateSystem\":").append(dateSystem);
            out.append(",\"activeSheet\":").append(active + 1);
            out.append(",\"firstVisibleTab\":").append(firstTab + 1);
            out.append(",\"sheets\":[");
            for (int i = 0; i < sheetNames.size(); i++) {
                out.append(i > 0 ? "," : "").append("{\"name\":").append(quote(sheetNames.get(i)))
                        .append(",\"state\":").append(quote(sheetStates.get(i)))
                        .append(",\"kind\":").append(quote(i < kinds.size() ? kinds.get(i) : null)).append("}");
            }
            out.append("],\"externalReferences\":[");
            for (int i = 0; i < refs.size(); i++) {
                out.append(i > 0 ? "," : "").append(refs.get(i)).append(",\"names\":[");
                List<String> n = names.get(i);
                for (int j = 0; j < n.size(); j++) out.append(j > 0 ? "," : "").append(quote(n.get(j)));
                out.append("]}");
            }
            out.append("]}");
            System.out.println(out);
        } catch (Throwable e) {
            System.out.println("{\"error\":" + quote(e.getClass().getSimpleName() + ": " + e.getMessage()) + "}");
        }
    }
}
