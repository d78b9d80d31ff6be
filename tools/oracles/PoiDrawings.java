// What Apache POI's HSSF drawing model sees of the sheet drawings of binary workbooks, one JSON
// document per file on standard output, for tools/poi-drawings.py: per sheet the children of its
// drawing patriarch (null for a sheet without one) with their class, anchor, escher shape type,
// shape name, picture index and file name, the text of text boxes and comments (and a comment's
// cell, author and visibility), and inside groups the children with their child anchors; per workbook the bytes of every picture (HSSFPictureData) as an MD5 digest. A file POI
// refuses gives {"file": ..., "error": ...}. For the descriptions of the objects: the simple escher
// properties of picture settings, fill, line and Boolean groups as POI parses them ("escher", id to
// the unsigned 32-bit value; a complex picture property as -1), the flips of the Sp atom, and the
// option flags of the OBJ record's common subrecord ("objFlags", null without an OBJ record).
import java.io.File;
import java.io.FileInputStream;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.security.MessageDigest;
import java.util.List;

import org.apache.poi.ddf.EscherComplexProperty;
import org.apache.poi.ddf.EscherOptRecord;
import org.apache.poi.ddf.EscherProperty;
import org.apache.poi.ddf.EscherSimpleProperty;
import org.apache.poi.hssf.record.CommonObjectDataSubRecord;
import org.apache.poi.hssf.record.ObjRecord;

import org.apache.poi.hssf.usermodel.HSSFAnchor;
import org.apache.poi.hssf.usermodel.HSSFChildAnchor;
import org.apache.poi.hssf.usermodel.HSSFClientAnchor;
import org.apache.poi.hssf.usermodel.HSSFComment;
import org.apache.poi.hssf.usermodel.HSSFPatriarch;
import org.apache.poi.hssf.usermodel.HSSFPicture;
import org.apache.poi.hssf.usermodel.HSSFPictureData;
import org.apache.poi.hssf.usermodel.HSSFShape;
import org.apache.poi.hssf.usermodel.HSSFShapeGroup;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFSimpleShape;
import org.apache.poi.hssf.usermodel.HSSFTextbox;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;

public class PoiDrawings {
    static String quote(String s) {
        if (s == null) return "null";
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20 || c > 0x7E) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    static String md5(byte[] data) throws Exception {
        StringBuilder b = new StringBuilder();
        for (byte x : MessageDigest.getInstance("MD5").digest(data)) b.append(String.format("%02x", x & 0xFF));
        return b.toString();
    }

    static final int[] ESCHER_IDS = {0x7F, 0xBF, 0x100, 0x101, 0x102, 0x103, 0x104, 0x107, 0x108, 0x109, 0x10A, 0x13F,
                                     0x180, 0x181, 0x182, 0x186, 0x1BF, 0x1C0, 0x1C1, 0x1CB, 0x1CE, 0x1FF, 0x33F, 0x3BF};

    static boolean wanted(int id) {
        for (int w : ESCHER_IDS) if (w == id) return true;
        return false;
    }

    // The escher properties and OBJ flags that an object description is made of.
    static void description(StringBuilder out, HSSFShape s) throws Exception {
        EscherOptRecord opt = s.getOptRecord();
        out.append(",\"escher\":");
        if (opt == null) {
            out.append("null");
        } else {
            out.append('{');
            boolean first = true;
            for (EscherProperty p : opt.getEscherProperties()) {
                if (!wanted(p.getPropertyNumber())) continue;
                long value = p instanceof EscherComplexProperty ? -1
                           : p instanceof EscherSimpleProperty ? ((EscherSimpleProperty) p).getPropertyValue() & 0xFFFFFFFFL : -1;
                if (!first) out.append(',');
                first = false;
                out.append('"').append(p.getPropertyNumber()).append("\":").append(value);
            }
            out.append('}');
        }
        // POI reads the flips from the Sp atom, which a group's own container may lack.
        try {
            boolean h = s.isFlipHorizontal(), v = s.isFlipVertical();
            out.append(",\"flipH\":").append(h).append(",\"flipV\":").append(v);
        } catch (NullPointerException e) {
            out.append(",\"flipH\":null,\"flipV\":null");
        }
        Method m = HSSFShape.class.getDeclaredMethod("getObjRecord");
        m.setAccessible(true);
        ObjRecord obj = (ObjRecord) m.invoke(s);
        out.append(",\"objFlags\":");
        if (obj != null && !obj.getSubRecords().isEmpty() && obj.getSubRecords().get(0) instanceof CommonObjectDataSubRecord)
            out.append(((CommonObjectDataSubRecord) obj.getSubRecords().get(0)).getOption() & 0xFFFF);
        else
            out.append("null");
    }

    static void shape(StringBuilder out, HSSFShape s) throws Exception {
        out.append("{\"class\":").append(quote(s.getClass().getSimpleName()));
        HSSFAnchor a = s.getAnchor();
        if (a instanceof HSSFClientAnchor) {
            HSSFClientAnchor c = (HSSFClientAnchor) a;
            out.append(",\"anchor\":{\"type\":").append(c.getAnchorType() == null ? -1 : c.getAnchorType().value)
               .append(",\"col1\":").append(c.getCol1()).append(",\"dx1\":").append(c.getDx1())
               .append(",\"row1\":").append(c.getRow1()).append(",\"dy1\":").append(c.getDy1())
               .append(",\"col2\":").append(c.getCol2()).append(",\"dx2\":").append(c.getDx2())
               .append(",\"row2\":").append(c.getRow2()).append(",\"dy2\":").append(c.getDy2()).append("}");
        } else if (a instanceof HSSFChildAnchor) {
            HSSFChildAnchor c = (HSSFChildAnchor) a;
            out.append(",\"childAnchor\":{\"left\":").append(c.getDx1()).append(",\"top\":").append(c.getDy1())
               .append(",\"right\":").append(c.getDx2()).append(",\"bottom\":").append(c.getDy2()).append("}");
        }
        description(out, s);
        if (s instanceof HSSFSimpleShape) out.append(",\"shapeType\":").append(((HSSFSimpleShape) s).getShapeType());
        out.append(",\"name\":").append(quote(s.getShapeName()));
        if (s instanceof HSSFPicture) {
            HSSFPicture p = (HSSFPicture) s;
            out.append(",\"pictureIndex\":").append(p.getPictureIndex());
            out.append(",\"fileName\":").append(quote(p.getFileName()));
        }
        if (s instanceof HSSFTextbox) {
            HSSFTextbox t = (HSSFTextbox) s;
            out.append(",\"text\":").append(quote(t.getString() == null ? null : t.getString().getString()));
        }
        if (s instanceof HSSFComment) {
            HSSFComment c = (HSSFComment) s;
            out.append(",\"comment\":{\"row\":").append(c.getRow()).append(",\"col\":").append(c.getColumn())
               .append(",\"author\":").append(quote(c.getAuthor())).append(",\"visible\":").append(c.isVisible())
               .append("}");
        }
        if (s instanceof HSSFShapeGroup) {
            out.append(",\"children\":[");
            List<HSSFShape> children = ((HSSFShapeGroup) s).getChildren();
            for (int i = 0; i < children.size(); ++i) {
                if (i > 0) out.append(',');
                shape(out, children.get(i));
            }
            out.append("]");
        }
        out.append("}");
    }

    public static void main(String[] args) throws Exception {
        for (String path : args) {
            StringBuilder out = new StringBuilder("{\"file\":").append(quote(new File(path).getName()));
            try (InputStream in = new FileInputStream(path); HSSFWorkbook wb = new HSSFWorkbook(in)) {
                out.append(",\"sheets\":[");
                for (int i = 0; i < wb.getNumberOfSheets(); ++i) {
                    if (i > 0) out.append(',');
                    HSSFSheet sheet = wb.getSheetAt(i);
                    HSSFPatriarch p = sheet.getDrawingPatriarch();
                    if (p == null) {
                        out.append("null");
                        continue;
                    }
                    out.append('[');
                    List<HSSFShape> children = p.getChildren();
                    for (int k = 0; k < children.size(); ++k) {
                        if (k > 0) out.append(',');
                        shape(out, children.get(k));
                    }
                    out.append(']');
                }
                out.append("],\"pictures\":[");
                List<HSSFPictureData> pictures = wb.getAllPictures();
                for (int i = 0; i < pictures.size(); ++i) {
                    if (i > 0) out.append(',');
                    HSSFPictureData d = pictures.get(i);
                    out.append("{\"format\":").append(d.getFormat()).append(",\"size\":").append(d.getData().length)
                       .append(",\"md5\":").append(quote(md5(d.getData()))).append("}");
                }
                out.append("]}");
            } catch (Throwable e) {
                out = new StringBuilder("{\"file\":").append(quote(new File(path).getName()))
                          .append(",\"error\":").append(quote(e.toString())).append("}");
            }
            System.out.println(out);
        }
    }
}
